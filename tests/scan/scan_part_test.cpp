// The scan calls on the bridge: one session for the whole application, made by scan_start or
// scan_device, closed by scan_stop, the next scan_start and quitting.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "scan/scan_part.h"
#include "shell/bridge/bridge.h"
#include "tests/scan/tray_fixtures.h"
#include "tests/support/wait.h"

namespace oz {
namespace {

namespace fs = std::filesystem;

// Calls the scan functions by name on a bridge whose session folders are made in a temporary
// folder, so a test can see a session open and close by listing that folder. The Documents folder
// is redirected through the environment, which is where finished PDFs must land. A session has to
// be opened by scan_start or scan_device before the other calls answer with more than an error.
class ScanCalls : public ::testing::Test {
 protected:
  ScanCalls() {
    fs::create_directory(documents);
    ::setenv("XDG_DOCUMENTS_DIR", documents.c_str(), 1);
    scan::ScanSetup setup;
    setup.temp = dir.path();
    add_scan_part(bridge, setup);
  }
  // The variable belongs to the whole process; left set, it would point later tests to a folder
  // that is gone.
  ~ScanCalls() override { ::unsetenv("XDG_DOCUMENTS_DIR"); }
  Record call(const std::string& name, Record args = Record::array()) { return *bridge.call_by_name(name, args); }
  // The name is checked because the same folder also holds Documents. rfind from position 0
  // compares the beginning only.
  std::vector<fs::path> session_folders() {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(dir.path()))
      if (e.path().filename().string().rfind("kavrin_scan_", 0) == 0) found.push_back(e.path());
    return found;
  }
  Record scanner_outcome() {
    Record status;
    // The finished status must come from this poll: "done" is told once, and the next scan_status
    // says "idle".
    if (!test::wait_until([&] { return (status = call("scan_status"))["scanner"]["state"] != "running"; }))
      ADD_FAILURE() << "the scan did not end";
    return status;
  }

  test::TempDir dir{"scancalls"};
  // Made from `dir`, so it must stay declared after it. Both exist before the constructor's body
  // creates the folder.
  fs::path documents = dir / "Documents";
  Bridge bridge;
};

TEST_F(ScanCalls, NothingAnswersBeforeAScanStarts) {
  Record start_first{{"error", "Start a scan first."}};
  EXPECT_EQ(call("scan_status"), start_first);
  EXPECT_EQ(call("scan_page", Record::array({"rotate", "0123456789", 90})), start_first);
  EXPECT_EQ(call("scan_make_pdf"), start_first);
  // The refused calls must not open a session as a side effect.
  EXPECT_TRUE(session_folders().empty());
}

TEST_F(ScanCalls, AScannedPageBecomesAPdfInTheDocumentsFolder) {
  test::SaneTestScanner scanner;
  EXPECT_EQ(call("scan_device"), (Record{{"ok", true}})) << "scan_device makes the session";
  Record done = scanner_outcome();
  EXPECT_EQ(done["scanner"]["state"], "done");
  ASSERT_EQ(done["pages"].size(), 1u);
  EXPECT_TRUE(done["pages"][0].contains("thumb"));
  EXPECT_EQ(call("scan_status")["scanner"]["state"], "idle");

  std::string id = done["pages"][0]["id"];
  // Without an angle the page turns by 90 degrees.
  Record turned = call("scan_page", Record::array({"rotate", id}));
  EXPECT_EQ(turned["pages"][0]["rot"], 90);
  EXPECT_FALSE(turned["pages"][0].contains("thumb"));
  Record made = call("scan_make_pdf", Record::array({Record{{"paper", "a4"}}}));
  ASSERT_TRUE(made.contains("path")) << made;
  EXPECT_EQ(fs::path(made["path"].get<std::string>()).parent_path(), documents);
  EXPECT_EQ(made["folder"], documents.string());
  EXPECT_EQ(call("scan_status")["pages"].size(), 1u) << "pages stay in the tray after the PDF";
}

TEST_F(ScanCalls, StartStopAndQuitCloseTheSession) {
  Record started = call("scan_start");
  EXPECT_EQ(started["ok"], true);
  EXPECT_TRUE(started["paper"] == "a4" || started["paper"] == "letter");
  EXPECT_EQ(started["folder"], documents.string());
  ASSERT_EQ(session_folders().size(), 1u);
  fs::path first = session_folders()[0];
  // A file in the folder makes the close remove a folder with contents, not just an empty one.
  test::write_picture(first / "phone_1.png", 10, 10);

  // The argument true means keep: an open session is answered as it is, while a plain scan_start
  // replaces it.
  Record kept = call("scan_start", Record::array({true}));
  EXPECT_EQ(kept["folder"], documents.string());
  EXPECT_EQ(session_folders(), std::vector<fs::path>{first}) << "keep: the open session stays";

  call("scan_start");
  ASSERT_EQ(session_folders().size(), 1u);
  EXPECT_NE(session_folders()[0], first) << "the next scan_start closes the open session";
  EXPECT_EQ(call("scan_status")["pages"].size(), 0u);

  EXPECT_EQ(call("scan_stop"), (Record{{"ok", true}}));
  EXPECT_TRUE(session_folders().empty());
  EXPECT_EQ(call("scan_status"), (Record{{"error", "Start a scan first."}}));

  // The session is already closed, so this also covers stopping when there is nothing to stop.
  call("scan_stop");
  call("scan_start", Record::array({true}));
  EXPECT_EQ(session_folders().size(), 1u) << "keep with no session opens one";
  // The hooks are run by hand while the bridge is still alive, so the folder is removed by them
  // and not by a destructor.
  for (auto& quit : bridge.hooks.at_quit) quit();
  EXPECT_TRUE(session_folders().empty()) << "quitting closes the open session";
}

}  // namespace
}  // namespace oz
