/*
 * Scans one page with the scanimage program into the session's tray and records how it went.
 * scan_one_page is the entry: it turns exceptions from scan_into_tray into a record, so that the
 * session gets an outcome for failures too. scan_into_tray runs the program, a second time if its
 * options were refused, and parse_sane translates exit code, messages and the presence of a page
 * into a state and a sentence.
 */
#include "scan/tray/sane_scan.h"

#include <system_error>

#include "base/errors.h"
#include "base/log.h"
#include "base/safe.h"
#include "tools/child_process.h"

namespace oz::scan {

namespace fs = std::filesystem;

namespace {

bool has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Keeps the end of the text, where a program's last message stands. Text of nothing but white
// space gives an empty string.
std::string trimmed_tail(const std::string& text, size_t keep) {
  size_t first = text.find_first_not_of(" \t\r\n"), last = text.find_last_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  std::string inner = text.substr(first, last - first + 1);
  return inner.size() > keep ? inner.substr(inner.size() - keep) : inner;
}

bool device_open_failed(const std::string& err) {
  size_t at = err.find("open of device");
  // "failed" counts only after the phrase, so a failure reported earlier in the output isn't taken
  // for this one.
  return at != std::string::npos && err.find("failed", at) != std::string::npos;
}

ProgramResult run_scanimage(const fs::path& program, const fs::path& target, bool with_options, double seconds) {
  std::vector<std::string> argv{program.string()};
  if (with_options) argv.insert(argv.end(), {"--mode", "Color", "--resolution", "300"});
  argv.insert(argv.end(), {"--format=png", "-o", target.string()});
  // Plain-English messages whatever the person's language, so they can be read.
  return run_program(argv, seconds, child_environment({{"LC_ALL", "C"}}));
}

ScannerRecord scan_into_tray(Session& session, const SaneSetup& setup) {
  std::optional<fs::path> program = setup.find_scanimage ? setup.find_scanimage() : std::nullopt;
  if (!program) return {"error", NO_SANE};
  fs::path target = session.dir() / ("scan_" + random_hex(8) + ".png");
  struct Leftover {  // a page that never reached the tray is not kept
    fs::path file;
    bool keep = false;
    // Also runs when run_scanimage throws, for example on a timeout. The error code form of remove
    // keeps the destructor from throwing.
    ~Leftover() {
      std::error_code ec;
      if (!keep) fs::remove(file, ec);
    }
  } leftover{target};
  ProgramResult result = run_scanimage(*program, target, true, setup.seconds);
  // The second run leaves mode and resolution to the scanner's defaults and has the full time
  // limit again. The first run's file goes first, so that it can't pass for the second run's page.
  if (result.exit_code != 0 && options_refused(result.err)) {
    std::error_code ec;
    fs::remove(target, ec);
    result = run_scanimage(*program, target, false, setup.seconds);
  }
  std::error_code ec;
  // For a missing file file_size answers the largest possible number and sets ec, so the size test
  // alone would accept it; ec is read after the call.
  bool wrote = result.exit_code == 0 && fs::file_size(target, ec) > 0 && !ec;
  SaneOutcome outcome = parse_sane(result.err, result.exit_code, wrote);
  if (outcome.state == "ok") {
    session.add(target, "scanner");
    // Set only after the session has taken the page: if add throws, the file is still removed.
    leftover.keep = true;
    return {"done", std::nullopt};
  }
  if (outcome.state != "cancelled")
    log().warning("scanner: " + outcome.state + " " + trimmed_tail(result.err, 300));
  return {outcome.state, outcome.sentence};
}

}  // namespace

bool options_refused(const std::string& err) {
  for (const char* option : {"--mode", "--resolution"}) {
    if (has(err, (std::string("setting of option ") + option).c_str())) return true;
    if (has(err, (std::string("unrecognized option '") + option).c_str())) return true;
  }
  return false;
}

// The order matters: the message that no device was found wins over every failing exit code, and a
// failed device open wins over code 2, which would otherwise pass as cancelled. Exit code 0
// without a page is still an error.
SaneOutcome parse_sane(const std::string& err, int exit_code, bool wrote_page) {
  if (exit_code == 0) return wrote_page ? SaneOutcome{"ok", std::nullopt} : SaneOutcome{"error", NO_PAGE_SENT};
  if (has(err, "no SANE devices found")) return {"nodevice", NO_SCANNER};
  if (exit_code == 3) return {"error", SCANNER_BUSY};
  if (exit_code == 7) return {"error", FEEDER_EMPTY};
  if (device_open_failed(err) || exit_code == 9) return {"error", SCANNER_OFF};
  if (exit_code == 2) return {"cancelled", std::nullopt};
  return {"error", SCAN_UNFINISHED};
}

void scan_one_page(const std::shared_ptr<Session>& session, const SaneSetup& setup) {
  ScannerRecord record;
  try {
    record = scan_into_tray(*session, setup);
  } catch (const ProgramTimeout&) {
    record = {"error", SCAN_TOO_LONG};
  } catch (const ProgramStartError&) {
    record = {"error", NO_SANE};
  } catch (const UserError& e) {
    // A UserError's own text is shown to the person; unknown failures below go to the log, and the
    // person gets a general sentence.
    record = {"error", e.what()};
  } catch (...) {
    log().error("scanner failed:\n" + describe_failure(std::current_exception()));
    record = {"error", SCAN_UNFINISHED};
  }
  session->set_scanner(std::move(record));
}

}  // namespace oz::scan
