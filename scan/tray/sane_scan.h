// A page from the computer's scanner through SANE's scanimage: one scan per request, run on
// its own thread; the outcome reaches the page through the session's scanner record.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "scan/tray/session.h"
#include "tools/finders.h"

namespace oz::scan {

inline constexpr double SCAN_SECONDS = 900;

inline constexpr const char* NO_PAGE_SENT = "The scanner didn't send a page. Try again.";
inline constexpr const char* NO_SCANNER =
    "No scanner was found. Check it's switched on and connected - or use your phone's camera instead.";
inline constexpr const char* SCANNER_BUSY = "The scanner is busy. Wait a moment and try again.";
inline constexpr const char* FEEDER_EMPTY = "The scanner's document feeder is empty. Put the page in and try again.";
inline constexpr const char* SCANNER_OFF =
    "The scanner is switched off or disconnected. Switch it on and try again.";
inline constexpr const char* NO_SANE =
    "Scanning from a scanner needs SANE on this computer (for example: sudo apt install sane-utils) - or use "
    "your phone's camera instead.";
inline constexpr const char* SCAN_UNFINISHED =
    "The scanner didn't finish the page. Try again, or use your phone's camera instead.";
inline constexpr const char* SCAN_TOO_LONG = "The scanner took too long. Try again.";

struct SaneOutcome {
  std::string state;  // "ok", "cancelled", "nodevice" or "error"
  std::optional<std::string> sentence;
};

// scanimage's standard error and exit code (a SANE status), and whether it wrote the page.
SaneOutcome parse_sane(const std::string& err, int exit_code, bool wrote_page);

// True when scanimage refused --mode or --resolution, so a plain scan is worth a try.
bool options_refused(const std::string& err);

struct SaneSetup {
  std::function<std::optional<std::filesystem::path>()> find_scanimage = [] {
    return find_program({"scanimage"});
  };
  double seconds = SCAN_SECONDS;
};

// Scans one page into the session's tray and sets the scanner record to the outcome. The
// caller has claimed the scanner (Session::claim_scanner). Never throws.
void scan_one_page(const std::shared_ptr<Session>& session, const SaneSetup& setup);

}  // namespace oz::scan
