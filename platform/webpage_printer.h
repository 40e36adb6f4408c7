// Printing a webpage into a PDF file with the system's browser engine, in a closed-off view
// that is never shown, keeps nothing it stores and runs no bridge.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "base/errors.h"  // WebpageError: one sentence for the person

namespace oz {

struct WebpagePrint {
  std::string url;
  std::filesystem::path out;                 // absolute; its folder exists
  std::chrono::milliseconds timeout{60000};  // the whole job
  // Asked before every navigation and redirect of the page; false stops the job and
  // names that address's host in the result.
  std::function<bool(const std::string& url)> allow;
  // Asked for every request the page makes (pictures, scripts, styles and the page itself),
  // with the numeric address its host was looked up to and the port; false refuses that
  // request alone. None lets every address through.
  std::function<bool(const std::string& address, int port)> reach;
};

struct WebpagePrinted {
  std::optional<std::string> refused_host;  // set when `allow` said no; no file then
  std::string title;                        // the page's own title, when it had one
};

// Blocks the calling (worker) thread until the PDF is written, the job failed (WebpageError)
// or `allow` refused. Never call it on the GTK thread.
using WebpagePrinter = std::function<WebpagePrinted(const WebpagePrint&)>;
WebpagePrinted print_webpage(const WebpagePrint& job);

}  // namespace oz
