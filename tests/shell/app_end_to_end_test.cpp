// The real program in developer mode, driven over HTTP as the page drives it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "document/model/pdf_model.h"
#include "base/files.h"
#include "tests/support/app_process.h"
#include "tests/support/pdf_fixtures.h"
#include "tests/support/temp_dir.h"

namespace oz {
namespace {

namespace fs = std::filesystem;

// Takes one document through a whole session and then checks the result from outside the program.
// The steps build on each other: the edits leave two pages with the first turned, the save writes
// them to a copy, and the reopened copy must show the same.
TEST(AppEndToEnd, OpenRenderEditUndoSaveAndReopenTheCopy) {
  test::TempDir home("e2e-home");
  test::TempDir work("e2e-work");
  fs::path lease = work / "Lease.pdf";
  test::write_bytes(lease, test::plain_pdf(3));
  std::string original = read_file(lease);

  test::AppProcess app(home.path());
  // Packs tab, name and arguments into the one list that the outer call takes. A null tab stands
  // for whichever tab is on screen.
  auto tab_call = [&](Record tab, const std::string& name, Record args) {
    return app.call("tab_call", Record::array({tab, name, args}));
  };
  EXPECT_EQ(app.call("tabs", Record::array()), (Record{{"tabs", Record::array()}, {"active", nullptr}}));
  Record opened = tab_call(nullptr, "open_file", {lease.string()});
  ASSERT_EQ(opened["tab"], "t2") << opened.dump();
  Record tab = opened["tab"];

  Record page = tab_call(tab, "render_page", {0, 1.5});
  EXPECT_EQ(page["src"].get<std::string>().rfind("data:image/png;base64,", 0), 0u);
  EXPECT_EQ(tab_call(tab, "page_op", {"rotate", 0, 90})["pages"][0]["rot"], 90);
  // Deletes the last of three pages, so undo must bring back 3 and redo must leave 2 again.
  EXPECT_EQ(tab_call(tab, "page_op", {"delete", 2})["pages"].size(), 2u);
  EXPECT_EQ(tab_call(tab, "undo", Record::array())["pages"].size(), 3u);
  EXPECT_EQ(tab_call(tab, "redo", Record::array())["pages"].size(), 2u);
  Record saved = tab_call(tab, "save", Record::array());
  // Saving goes to a new name beside the source, and that file becomes the tab's target.
  ASSERT_EQ(saved["saved"], (work / "Lease_edited.pdf").string()) << saved.dump();

  Record copy = tab_call(nullptr, "open_file", {saved["saved"]});
  EXPECT_EQ(copy["already"], true);  // the saved copy is this tab's target
  EXPECT_EQ(tab_call(tab, "close_document", Record::array())["tabs"], Record::array());
  Record reopened = tab_call(nullptr, "open_file", {saved["saved"]});
  // Ids aren't used again after a close, and the "already" answer above used none up, so this is
  // t3.
  EXPECT_EQ(reopened["tab"], "t3");
  EXPECT_EQ(reopened["pages"].size(), 2u);
  EXPECT_EQ(reopened["pages"][0]["rot"], 90);

  // Byte for byte the same as before the edits: they went to the copy only.
  EXPECT_EQ(read_file(lease), original);
  PdfModel check(work / "Lease_edited.pdf");
  EXPECT_EQ(check.page_count(), 2);
  EXPECT_EQ(check.shown_size(0).rot, 90);

  // A wait status, not an exit code. WEXITSTATUS means something only once WIFEXITED holds.
  int status = app.stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace oz
