// The e-mail hand-off: the file goes to the mail program when xdg-email can hand it over,
// else onto the clipboard, with its folder shown and a blank message opened.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <vector>

#include "shell/bridge/call_table.h"

namespace oz {
class Bridge;
}

namespace oz::forms {

struct MailSetup {
  // Files onto the clipboard; none: the GTK clipboard.
  std::function<bool(const std::vector<std::filesystem::path>&)> copy_files;
  // Where a late fall-back runs; none: on the GTK thread when there is one, else where it is.
  std::function<void(std::function<void()>)> on_gtk_thread;
  // How long xdg-email gets to take the file before it counts as taken.
  std::chrono::milliseconds wait{3000};
};

// The page call email_file(path?) of this bridge.
CallFn email_file_call(Bridge& bridge, MailSetup setup = {});

}  // namespace oz::forms
