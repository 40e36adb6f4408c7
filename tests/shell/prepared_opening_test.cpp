// The start file read while the window comes up: what was read is used only for that file
// as it still is on disk, once, and a start file changed before the page opens it opens as
// it is now.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "app/compose.h"
#include "document/model/pdf_model.h"
#include "document/stores/docmemory.h"
#include "shell/bridge/bridge.h"
#include "shell/docs/prepared_opening.h"
#include "shell/files/places.h"
#include "tests/support/pdf_fixtures.h"
#include "tests/support/temp_dir.h"

namespace oz {
namespace {

namespace fs = std::filesystem;

// One way a file can change on disk after it was read. The name labels failures and, in the
// StartFile test, also names the file, so it has to be usable in a path.
struct Change {
  const char* what;
  std::function<void(const fs::path&)> apply;
};

// The page counts differ from those the tests start with, so an old model would show. Touching
// leaves the bytes alone and proves that a new modification time is enough to refuse what was
// read.
const Change CHANGES[] = {
    {"rewritten", [](const fs::path& f) { test::write_bytes(f, test::plain_pdf(3)); }},
    {"touched", [](const fs::path& f) { fs::last_write_time(f, fs::last_write_time(f) + std::chrono::seconds(5)); }},
    {"replaced",
     [](const fs::path& f) {
       // Written beside the file and renamed over it, so the path leads to a different file
       // without ever being empty in between.
       test::write_bytes(f.string() + ".new", test::plain_pdf(5));
       fs::rename(f.string() + ".new", f);
     }},
    {"removed", [](const fs::path& f) { fs::remove(f); }},
};

// The key is taken after the model and each is given out once. Asking for the key of another file
// answers nothing, and the prepared file stays available.
TEST(PreparedOpening, AnUnchangedFileIsHandedOverOnceWithItsKey) {
  test::TempDir dir("prep");
  fs::path file = dir / "Report.pdf";
  test::write_bytes(file, test::plain_pdf(5));
  PreparedOpening prepared(file);
  EXPECT_EQ(prepared.take_key(dir / "Other.pdf"), std::nullopt);
  std::shared_ptr<PdfModel> model = prepared.take_model(dir / "." / "Report.pdf");  // any spelling of the path
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->page_count(), 5);
  // The key must equal the one worked out from the file directly, or the memory would be looked up
  // under a different document.
  EXPECT_EQ(prepared.take_key(file), fingerprint(file));
  EXPECT_EQ(prepared.take_model(file), nullptr);
  EXPECT_EQ(prepared.take_key(file), std::nullopt);
}

// The key request before each change makes sure the reading is over. Without it the change could
// land first, and the model read afterwards would rightly be handed over.
TEST(PreparedOpening, AFileChangedSinceItWasReadIsNotHandedOver) {
  for (const Change& change : CHANGES) {
    SCOPED_TRACE(change.what);
    test::TempDir dir("prep");
    fs::path file = dir / "Report.pdf";
    test::write_bytes(file, test::plain_pdf(4));
    PreparedOpening prepared(file);
    EXPECT_EQ(prepared.take_key(dir / "Other.pdf"), std::nullopt);  // waits for the reading
    change.apply(file);
    EXPECT_EQ(prepared.take_model(file), nullptr);
    EXPECT_EQ(prepared.take_key(file), std::nullopt);
  }
}

// A file that can't be read gives neither model nor key, so the ordinary opening meets the problem
// itself. A protected file gives its model still locked, ready for the password.
TEST(PreparedOpening, WhatCantBeReadAndProtectedFilesAreLeftToTheOpening) {
  test::TempDir dir("prep");
  test::write_bytes(dir / "Notes.pdf", "these are notes, not a PDF");
  PreparedOpening broken(dir / "Notes.pdf");
  EXPECT_EQ(broken.take_model(dir / "Notes.pdf"), nullptr);
  EXPECT_EQ(broken.take_key(dir / "Notes.pdf"), std::nullopt);

  test::write_bytes(dir / "Secret.pdf", test::protected_pdf("pw"));
  PreparedOpening locked(dir / "Secret.pdf");
  std::shared_ptr<PdfModel> model = locked.take_model(dir / "Secret.pdf");
  ASSERT_NE(model, nullptr);
  EXPECT_TRUE(model->needs_password());
  EXPECT_EQ(locked.take_key(dir / "Secret.pdf"), std::nullopt);  // a protected document has no key

  PreparedOpening missing(dir / "Gone.pdf");
  EXPECT_EQ(missing.take_model(dir / "Gone.pdf"), nullptr);
}

// Asking for the model of another file drops the prepared one, unlike asking for another file's
// key. The start file then has to be read afresh.
TEST(PreparedOpening, AnotherFileOpenedFirstLeavesNothingBehind) {
  test::TempDir dir("prep");
  test::write_bytes(dir / "Start.pdf", test::plain_pdf(2));
  test::write_bytes(dir / "Other.pdf", test::plain_pdf(3));
  PreparedOpening prepared(dir / "Start.pdf");
  EXPECT_EQ(prepared.take_model(dir / "Other.pdf"), nullptr);
  EXPECT_EQ(prepared.take_model(dir / "Start.pdf"), nullptr);
}

class StartFile : public ::testing::Test {
 protected:
  StartFile() { fs::remove_all(config_dir()); }
  ~StartFile() override { fs::remove_all(config_dir()); }
  // Takes the bridge as an argument because the tests compare one that was given a start file with
  // one that was not.
  static Record open(Bridge& bridge, const fs::path& file) {
    return bridge.tab_call(nullptr, "open_file", Record::array({file.string()}));
  }
  test::TempDir dir{"start"};
};

// Whenever the change lands, before or after the reading ahead, the page sees the file as it
// is and its memory follows the new contents.
TEST_F(StartFile, AStartFileChangedBeforeThePageOpensItOpensAsItIsNow) {
  for (const Change& change : CHANGES) {
    // With the file gone there is nothing to open, so this change has no place here.
    if (std::string(change.what) == "removed") continue;
    SCOPED_TRACE(change.what);
    fs::path file = dir / (std::string(change.what) + ".pdf");
    test::write_bytes(file, test::plain_pdf(2));
    auto bridge = make_bridge({file});
    change.apply(file);
    Record opened = open(*bridge, file);
    ASSERT_TRUE(opened["pages"].is_array()) << opened;
    // The expected count is read from the disk after the change: 3 pages when rewritten, 2 when
    // touched, 5 when replaced.
    EXPECT_EQ(opened["pages"].size(), PdfModel(file).page_count());
    // Pages count from 0, so page 1 exists in each variant, even in the touched file with its 2
    // pages.
    bridge->tab_call(nullptr, "doc_remember", Record::array({Record{{"page", 1}}}));
    // This bridge has no start file and works out the key from the contents. Finding page 1 shows
    // that the first bridge stored it under the key of the changed file, not of the one read
    // ahead.
    auto plain = make_bridge();
    EXPECT_EQ(open(*plain, file)["memory"]["page"], 1);
  }
}

TEST_F(StartFile, AStartFileOpensAsAnyOtherFileDoes) {
  test::write_bytes(dir / "Report.pdf", test::plain_pdf(3));
  test::write_bytes(dir / "Notes.pdf", "these are notes, not a PDF");
  test::write_bytes(dir / "Secret.pdf", test::protected_pdf("pw"));
  for (const char* name : {"Report.pdf", "Notes.pdf", "Secret.pdf"}) {
    SCOPED_TRACE(name);
    // Each bridge lives only until the end of its line, so the two openings share nothing but what
    // is on disk.
    Record started = open(*make_bridge({dir / name}), dir / name);
    Record plain = open(*make_bridge(), dir / name);
    // The tab's id belongs to the session and not to the file, so it is left out of the
    // comparison.
    for (Record* r : {&started, &plain}) r->erase("tab");
    EXPECT_EQ(started, plain);
  }
}

}  // namespace
}  // namespace oz
