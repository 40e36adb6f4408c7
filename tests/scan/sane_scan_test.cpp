// Pages from a scanner through SANE: the real scanimage against SANE's test backend (never
// the system's configuration), each outcome's state and sentence, and scripts standing in
// for a scanner that fails, refuses options or never answers.
#include <gtest/gtest.h>

#include <regex>

#include "base/files.h"
#include "scan/tray/sane_scan.h"
#include "tests/scan/tray_fixtures.h"

namespace oz::scan {
namespace {

namespace fs = std::filesystem;

// Runs scans against a real session. Scripts and sample pages are put in dir and not in the
// session's own folder, so counting the files there shows just what scans and added pages left
// behind.
class SaneScan : public ::testing::Test {
 protected:
  // Claims the scanner, scans, and reads the outcome from the status, which is how a client would
  // see it. Reading it uses it up, so tests must look at the returned record and not ask the
  // session for the outcome again.
  ScannerRecord scan(const SaneSetup& setup = {}) {
    EXPECT_TRUE(session->claim_scanner());
    scan_one_page(session, setup);
    Record reported = session->status({})["scanner"];
    // A null error becomes nullopt, which lets the tests tell an outcome without a sentence from
    // one whose sentence is empty.
    return {reported["state"], reported["error"].is_null() ? std::nullopt
                                                            : std::optional<std::string>(reported["error"].get<std::string>())};
  }
  size_t files_in_folder() { return size_t(std::distance(fs::directory_iterator(session->dir()), fs::directory_iterator())); }
  // A stand-in for scanimage: a shell script of these lines.
  SaneSetup script(const std::string& body, double seconds = SCAN_SECONDS) {
    // Numbered, because one test can build several scripts before running any of them, and a
    // shared name would leave just the last.
    fs::path file = dir / ("scanimage" + std::to_string(++scripts));
    test::write_bytes(file, "#!/bin/sh\n" + body + "\n");
    // The script is started as a program, so it needs the execute permission.
    fs::permissions(file, fs::perms::owner_all);
    // The path is captured by value, as the setup is used after this function has returned.
    return {[file] { return std::optional<fs::path>(file); }, seconds};
  }

  // Must stay above session, which is made with this folder's path.
  test::TempDir dir{"sane"};
  int scripts = 0;
  std::shared_ptr<Session> session = std::make_shared<Session>(PhoneFactory{}, dir.path());
};

TEST_F(SaneScan, TheTestScannerSendsAPageIntoTheTray) {
  // A named object, so that it lasts until the scan is over.
  test::SaneTestScanner scanner;
  ScannerRecord done = scan();
  EXPECT_EQ(done.state, "done");
  EXPECT_EQ(done.error, std::nullopt);
  // The second look at the status: scan() already took the outcome with the first, which is why
  // the scanner is idle again below.
  Record status = session->status({});
  ASSERT_EQ(status["pages"].size(), 1u);
  EXPECT_EQ(status["pages"][0]["source"], "scanner");
  EXPECT_EQ(status["scanner"]["state"], "idle") << "the outcome is reported once";
  fs::path page = session->pages()[0].path;
  EXPECT_EQ(page.parent_path(), session->dir());
  EXPECT_TRUE(std::regex_match(page.filename().string(), std::regex("scan_[0-9a-f]{8}\\.png")));
}

// SANE's test backend can deadlock inside glibc when scanimage cancels its reader thread
// mid-start (seen about once in a few hundred runs), so its failing reads are replayed as
// scanimage 1.1 prints them against that backend: the message and the exit code, after half
// a page written to the target.
TEST_F(SaneScan, EachOutcomeOfTheScanner) {
  // What a run of scanimage leaves behind, its message and exit code, and the state and sentence
  // that have to come of it.
  struct Case {
    const char* what;
    const char* printed;
    int exit_code;
    const char* state;
    std::optional<std::string> sentence;
  };
  for (const Case& c : {Case{"busy", "Device busy", 3, "error", SCANNER_BUSY},
                        Case{"no paper", "Document feeder out of documents", 7, "error", FEEDER_EMPTY},
                        Case{"switched off", "Error during device I/O", 9, "error", SCANNER_OFF},
                        Case{"cancelled", "Operation was canceled", 2, "cancelled", std::nullopt},
                        Case{"jammed", "Document feeder jammed", 6, "error", SCAN_UNFINISHED}}) {
    // The shell loop runs through the arguments and leaves the last one, the target file, in
    // $last. The script then writes half a page there, prints the message to stderr and exits with
    // the case's code.
    ScannerRecord got = scan(script(std::string("for last; do :; done\nprintf 'half a page' > \"$last\"\n") +
                                    "echo 'scanimage: sane_read: " + c.printed + "' >&2\nexit " +
                                    std::to_string(c.exit_code)));
    EXPECT_EQ(got.state, c.state) << c.what;
    EXPECT_EQ(got.error, c.sentence) << c.what;
    EXPECT_EQ(files_in_folder(), 0u) << c.what << ": no half page is left";
  }
  test::SaneTestScanner none("Default", false);
  // No script this time: the default setup runs the real scanimage, with no device for it to find.
  ScannerRecord got = scan();
  EXPECT_EQ(got.state, "nodevice");
  EXPECT_EQ(got.error, NO_SCANNER);
  EXPECT_TRUE(session->pages().empty());
}

TEST_F(SaneScan, ScannersThatRefuseOptionsHangOrAreMissing) {
  test::write_picture(dir / "page.png", 30, 40);
  std::string log = (dir / "calls").string();
  // Logs its arguments, one line a call, and fails when the first is --mode. In the retry the
  // arguments are --format=png, -o and the target, so $3 is the file the page has to be copied to.
  SaneSetup plain = script("echo \"$*\" >> '" + log + "'\n"
                           "if [ \"$1\" = --mode ]; then echo 'scanimage: setting of option --mode failed (Invalid argument)' >&2; exit 1; fi\n"
                           "cp '" + (dir / "page.png").string() + "' \"$3\"");
  EXPECT_EQ(scan(plain).state, "done");
  std::string calls = read_file(log);
  EXPECT_NE(calls.find("--mode Color --resolution 300 --format=png -o "), std::string::npos) << calls;
  // The line break in front matters: the first call also contains "--format=png -o ", and only a
  // call without mode and resolution starts its line with it.
  EXPECT_NE(calls.find("\n--format=png -o "), std::string::npos) << "once more without mode and resolution: " << calls;

  struct Case {
    const char* what;
    SaneSetup setup;
    std::string sentence;
  };
  // The silent scanner would sleep for 30 s but is given 0.5. Finding no scanimage and finding one
  // that cannot be started are different failures with the same sentence.
  for (const Case& c : {Case{"a scanner that never answers", script("sleep 30", 0.5), SCAN_TOO_LONG},
                        Case{"no scanimage", {[] { return std::optional<fs::path>(); }, 5}, NO_SANE},
                        Case{"a scanimage that can't start", {[] { return std::optional<fs::path>("/nonexistent/scanimage"); }, 5}, NO_SANE},
                        Case{"exit 0 without a page", script("exit 0"), NO_PAGE_SENT}}) {
    ScannerRecord got = scan(c.setup);
    EXPECT_EQ(got.state, "error") << c.what;
    EXPECT_EQ(got.error, c.sentence) << c.what;
  }
  // Still the single page from the first scan: none of the four failures added one.
  EXPECT_EQ(session->pages().size(), 1u);
}

// Fills the tray to exactly MAX_PAGES, so the scan itself succeeds and the refusal comes when its
// page is added.
TEST_F(SaneScan, AFullTrayEndsTheScanWithItsSentence) {
  test::write_picture(dir / "page.png", 8, 8);
  for (int i = 0; i < MAX_PAGES; ++i) {
    fs::path copy = session->dir() / ("p" + std::to_string(i) + ".png");
    // Each page gets a file of its own in the session's folder, which makes the number of files
    // equal the number of pages and lets one left over show in the last check.
    fs::copy_file(dir / "page.png", copy);
    session->add(copy, "phone");
  }
  test::SaneTestScanner scanner;
  ScannerRecord got = scan();
  EXPECT_EQ(got.state, "error");
  EXPECT_EQ(got.error, std::optional<std::string>(TRAY_FULL));
  EXPECT_EQ(files_in_folder(), size_t(MAX_PAGES)) << "the refused page is not kept";
}

// Tests the reading of scanimage's results alone, without a process or a session. The message and
// the exit code both count, and so does whether a page was written.
TEST(SaneOutcome, StatesInTheirOrder) {
  struct Case {
    std::string err;
    int exit;
    bool wrote;
    const char* state;
    std::optional<std::string> sentence;
  };
  // Order decides where a result fits twice: a device that fails to open because it is busy is
  // SCANNER_BUSY, and other failures to open are SCANNER_OFF. Code 7 is enough without any
  // message. 137 is 128 + 9, a shell's way of reporting a kill by signal 9, and ends as an
  // unfinished scan.
  for (const Case& c : {Case{"", 0, true, "ok", std::nullopt}, Case{"", 0, false, "error", NO_PAGE_SENT},
                        Case{"scanimage: no SANE devices found\n", 1, false, "nodevice", NO_SCANNER},
                        Case{"scanimage: open of device x failed: Device busy\n", 3, false, "error", SCANNER_BUSY},
                        Case{"", 7, false, "error", FEEDER_EMPTY},
                        Case{"scanimage: open of device pixma:04A9 failed: Invalid argument\n", 1, false, "error", SCANNER_OFF},
                        Case{"scanimage: sane_read: Error during device I/O\n", 9, false, "error", SCANNER_OFF},
                        Case{"scanimage: sane_start: Operation was canceled\n", 2, false, "cancelled", std::nullopt},
                        Case{"scanimage: sane_read: Document feeder jammed\n", 6, false, "error", SCAN_UNFINISHED},
                        Case{"", 137, false, "error", SCAN_UNFINISHED}}) {
    SaneOutcome got = parse_sane(c.err, c.exit, c.wrote);
    EXPECT_EQ(got.state, c.state) << c.err << c.exit;
    EXPECT_EQ(got.sentence, c.sentence) << c.err << c.exit;
  }
  // Both ways of refusing an option must be recognised, as this is what tells a scan worth
  // repeating with fewer options from a real failure.
  EXPECT_TRUE(options_refused("scanimage: setting of option --resolution failed (Invalid argument)"));
  EXPECT_TRUE(options_refused("scanimage: unrecognized option '--mode'"));
  EXPECT_FALSE(options_refused("scanimage: sane_read: Device busy"));
}

}  // namespace
}  // namespace oz::scan
