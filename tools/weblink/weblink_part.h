// The web-link calls of OpenMixin: fetch_link (a pasted link: a PDF downloaded, a webpage
// reported, a private address asked about) and webpage_to_pdf.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include "base/record.h"
#include "platform/webpage_printer.h"
#include "tools/weblink/weblink.h"

namespace oz {

class Bridge;

struct WeblinkSetup {
  WebpagePrinter printer;
  weblink::Network net;
  std::filesystem::path dest_dir;  // empty: weblink::downloads_dir()
  std::chrono::milliseconds print_timeout{60000};
  uint64_t max_bytes = weblink::MAX_BYTES;
  std::function<bool()> on_main_thread;  // none: the thread that adds the part is the main one
};

void add_weblink_part(Bridge& bridge, WeblinkSetup setup);

}  // namespace oz
