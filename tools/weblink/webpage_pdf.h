// Webpages as PDFs, the calling side: the file name, the private rule, the printer call and
// the finished PDF tagged with where it came from. The printer itself is injected.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/record.h"
#include "platform/webpage_printer.h"
#include "tools/weblink/weblink.h"

namespace oz::webpage {

inline constexpr std::chrono::milliseconds TIMEOUT{60000};
inline constexpr uintmax_t SMALLEST_PDF = 200;  // a printed file under this size is a failure
inline constexpr const char* NEEDS_WINDOW = "Making a PDF of a webpage needs the app window.";

// "The webpage couldn't be loaded: {reason}." (the reason's trailing dots and spaces removed).
std::string load_message(std::string_view reason);

// The file name for a title: cleaned, at most 100 characters and fitting a Linux name with
// room for " (n)"; "Webpage" when nothing is left. Without ".pdf".
std::string file_stem(std::string_view title);

// Prints the webpage into `out` (made absolute, its folder made) with `printer`. Throws
// WebpageError; a refused navigation comes back in the result.
WebpagePrinted make_pdf(const std::string& url, const std::filesystem::path& out, std::chrono::milliseconds timeout,
                        const WebpagePrinter& printer, std::function<bool(const std::string&)> allow = {},
                        std::function<bool(const std::string& address, int port)> reach = {});

// What the page's own requests may reach: any address outside this computer's network, and
// inside it only the address agreed to, the page's own host (as looked up) and port.
std::function<bool(const std::string& address, int port)> reach_rule(const std::string& url, const weblink::Network& net);

// Title, subject and creator written into the PDF with an incremental save. False (and a log
// line) when that fails: the PDF is kept as it is.
bool tag_webpage(const std::filesystem::path& pdf, const std::string& title, const std::string& url);

struct WebpageSetup {
  WebpagePrinter printer;  // none: "isn't available on this computer"
  std::function<bool()> on_main_thread = [] { return false; };
  std::function<bool(const std::string& host)> agreed = [](const std::string&) { return false; };
  weblink::Network net;
  std::filesystem::path dest_dir;  // empty: weblink::downloads_dir()
  std::chrono::milliseconds timeout = TIMEOUT;
};

// The page call: {path, status}, {ask_private: true, host}, or UserError.
Record webpage_to_pdf(const std::string& url, const std::string& title, const WebpageSetup& setup);

}  // namespace oz::webpage
