// What the bridge asks of the window: the page's callbacks and the dialogs.
// Developer mode has no window; the bridge then skips callbacks and refuses dialogs.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/record.h"

namespace oz {

struct FileFilter {
  std::string label;                  // "PDF files"
  std::vector<std::string> patterns;  // "*.pdf"
};

class PageWindow {
 public:
  virtual ~PageWindow() = default;

  // Runs one of the page's callbacks (window.progress, toast, ...) when the page has it.
  virtual void callback(const std::string& name, const Record& argument) = 0;

  // Dialogs; none or an empty list when the person closed them.
  virtual std::vector<std::filesystem::path> open_dialog(const std::vector<FileFilter>& filters, bool many) = 0;
  virtual std::optional<std::filesystem::path> save_dialog(const std::filesystem::path& folder,
                                                           const std::string& name,
                                                           const std::vector<FileFilter>& filters) = 0;
  virtual std::optional<std::filesystem::path> folder_dialog() = 0;
  virtual bool ask_yes_no(const std::string& title, const std::string& text) = 0;

  // Puts PNG bytes on the system clipboard; false when this window can't.
  virtual bool copy_png(const std::string&) { return false; }

  // Focus mode: the window fills the screen, or not.
  virtual void set_fullscreen(bool) {}
};

}  // namespace oz
