// Document memory through the bridge: the key at opening, the carry-on card, bookmarks
// after page operations and the memory of a saved copy.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/compose.h"
#include "shell/docs/bookmark_moves.h"
#include "shell/bridge/bridge.h"
#include "shell/files/places.h"
#include "shell/startup/settings.h"
#include "base/files.h"
#include "tests/support/pdf_fixtures.h"
#include "tests/support/temp_dir.h"

namespace oz {
namespace {

namespace fs = std::filesystem;

// The temporary folder is declared before the bridge, so it is destroyed after it and the
// documents are still on disk while the bridge goes.
class MemoryCalls : public ::testing::Test {
 protected:
  MemoryCalls() {
    // Emptied before the bridge is made, so nothing an earlier test remembered can reach this one.
    fs::remove_all(config_dir());
    bridge = make_bridge();
  }
  ~MemoryCalls() override { fs::remove_all(config_dir()); }

  Record call(const std::string& name, Record args = Record::array()) {
    return bridge->tab_call(nullptr, name, args);
  }
  fs::path fixture(const std::string& name, const std::string& bytes) {
    test::write_bytes(dir / name, bytes);
    return dir / name;
  }
  Record open(const fs::path& file) { return call("open_file", {file.string()}); }
  // The fields travel as one record, the first and only argument of the call.
  Record remember(Record fields) { return call("doc_remember", Record::array({fields})); }
  Record memory() { return call("doc_memory")["memory"]; }

  test::TempDir dir{"mem"};
  std::unique_ptr<Bridge> bridge;
};

TEST_F(MemoryCalls, TheKeyIsTheFileContentsSoARenamedCopyRemembersAndAChangedOneDoesNot) {
  fs::path lease = fixture("Lease.pdf", test::plain_pdf(5));
  ASSERT_EQ(open(lease)["remembers"], true);
  // The bookmarks go in as 4, 1 and come back as 1, 4: the memory keeps them sorted. A null fit is
  // accepted beside the other fields.
  Record r = remember({{"page", 3}, {"zoom", 1.25}, {"fit", nullptr}, {"bookmarks", {4, 1}}});
  EXPECT_EQ(r["remembered"], true);
  EXPECT_EQ(r["memory"]["bookmarks"], Record::array({1, 4}));
  call("close_document");

  // Same bytes under another path. Page, zoom and bookmarks come back, so the path has no part in
  // the key.
  fs::copy_file(lease, dir / "Renamed.pdf");
  Record again = open(dir / "Renamed.pdf");
  EXPECT_EQ(again["memory"]["page"], 3);
  EXPECT_EQ(again["memory"]["zoom"], 1.25);
  EXPECT_EQ(again["memory"]["bookmarks"], Record::array({1, 4}));
  call("close_document");

  // One added newline is enough for another key. The document can still be remembered, but it
  // starts with an empty memory.
  test::write_bytes(dir / "Changed.pdf", read_file(lease) + "\n");
  Record changed = open(dir / "Changed.pdf");
  EXPECT_EQ(changed["remembers"], true);
  EXPECT_EQ(changed["memory"], Record::object());

  // Switching tabs answers each tab's own memory.
  Record first = open(lease);
  EXPECT_EQ(bridge->tab_switch(changed["tab"])["memory"], Record::object());
  EXPECT_EQ(bridge->tab_switch(first["tab"])["memory"]["page"], 3);
}

TEST_F(MemoryCalls, AnUnwritableSettingsFileStillRemembersThePage) {
  fs::path lease = fixture("Lease.pdf", test::plain_pdf(5));
  open(lease);
  // A folder in the place of the temporary file makes the settings write fail. The page must still
  // be remembered, since a document's memory does not depend on that write.
  fs::create_directories(settings_file().string() + ".tmp");  // the settings can't be replaced
  Record r = remember({{"page", 4}});
  EXPECT_EQ(r["remembered"], true) << r;
  EXPECT_EQ(r["memory"]["page"], 4);
  EXPECT_EQ(memory()["page"], 4);
}

TEST_F(MemoryCalls, NothingIsRememberedForAProtectedDocument) {
  fixture("Secret.pdf", test::protected_pdf("pw", 3));
  open(dir / "Secret.pdf");
  // Unlocking answers with the same memory fields as opening, here empty and with remembers false.
  Record opened = call("unlock", {"pw"});
  EXPECT_EQ(opened["memory"], Record::object());
  EXPECT_EQ(opened["remembers"], false);
  EXPECT_EQ(call("doc_memory"), (Record{{"memory", Record::object()}, {"remembers", false}}));
  EXPECT_EQ(remember({{"page", 2}}), (Record{{"remembered", false}}));
  // Saving carries a document's memory to the saved copy, so it is tried here too: neither a docs
  // folder nor a card may appear for a protected document.
  call("save");
  EXPECT_FALSE(fs::exists(config_dir() / "docs"));
  EXPECT_FALSE(load_settings().contains("carry_on"));
}

TEST_F(MemoryCalls, TheCarryOnCardIsTheLastDocumentReadWhileItIsUnchanged) {
  fs::path lease = fixture("Lease.pdf", test::plain_pdf(6));
  open(lease);
  EXPECT_EQ(call("recent")["carry_on"], nullptr);  // left on its first page: no card
  // An argument of the wrong kind is answered with remembered false, and the card is not touched.
  EXPECT_EQ(remember({"not a record"})["remembered"], false);
  remember({{"page", 4}});
  Record card{{"path", lease.string()}, {"name", "Lease.pdf"}, {"page", 4}, {"pages", 6}};
  EXPECT_EQ(call("recent")["carry_on"], card);
  EXPECT_EQ(call("startup")["carry_on"], card);
  remember({{"zoom", 2}});  // no page: the card stays as it was
  EXPECT_EQ(call("recent")["carry_on"], card);

  // Only the modification time moves, by 5 seconds; the bytes stay the same. That alone is enough
  // to hold the card back.
  fs::last_write_time(lease, fs::last_write_time(lease) + std::chrono::seconds(5));
  EXPECT_EQ(call("recent")["carry_on"], nullptr);
  EXPECT_TRUE(load_settings().contains("carry_on"));  // stays until replaced or forgotten
  EXPECT_EQ(call("forget_carry_on"), (Record{{"ok", true}}));
  EXPECT_FALSE(load_settings().contains("carry_on"));
}

TEST_F(MemoryCalls, BookmarksFollowTheirPagesAndTheSavedCopyKeepsThem) {
  fs::path lease = fixture("Lease.pdf", test::plain_pdf(5));
  open(lease);
  remember({{"bookmarks", {0, 1, 4}}, {"page", 2}});
  // Bookmarks 0, 1, 4 without page 1: the bookmark on 1 goes with its page, 0 stays and 4 moves up
  // to 3.
  call("page_op", {"delete", 1});
  EXPECT_EQ(memory()["bookmarks"], Record::array({0, 3}));
  remember({{"bookmarks", {0, 1, 2}}});
  // Page 0 goes to 2, while 1 and 2 become 0 and 1. All three are bookmarked, so the sorted list
  // looks the same as before.
  call("page_op", {"move", 0, 2});
  EXPECT_EQ(memory()["bookmarks"], Record::array({0, 1, 2}));
  // The duplicate lands at 1 without a bookmark of its own, so 0 stays and the old 1 and 2 become
  // 2 and 3.
  call("page_op", {"duplicate", 0});
  EXPECT_EQ(memory()["bookmarks"], Record::array({0, 2, 3}));
  call("page_op", {"rotate", 2});
  EXPECT_EQ(memory()["bookmarks"], Record::array({0, 2, 3}));

  // The save answers with the path it wrote. That file has other contents and so another key,
  // which means the memory has to be handed on to it at the save.
  fs::path saved(call("save")["saved"].get<std::string>());
  call("close_document");
  Record copy = open(saved);
  EXPECT_EQ(copy["memory"]["bookmarks"], Record::array({0, 2, 3}));
  EXPECT_EQ(copy["memory"]["page"], 2);
}

// Calls the calculation alone, without a bridge. Results come in the order of the bookmarks given,
// not sorted: moving page 0 to 2 turns 0, 1, 2, 3 into 2, 0, 1, 3.
TEST(BookmarkMoves, EachOperationMovesThePagesAfterIt) {
  struct Case {
    const char* op;
    // Only a move has a target; the other operations pass 0 for it. Moving 3 to 1 puts 3 at 1 and
    // shifts 1 and 2 to 2 and 3, while 0 and 4 lie outside the range and stay.
    int64_t i, to;
    std::vector<int64_t> before, after;
  } cases[] = {
      {"delete", 1, 0, {0, 1, 4}, {0, 3}},
      {"duplicate", 1, 0, {0, 1, 2}, {0, 1, 3}},
      {"blank", 0, 0, {0, 5}, {0, 6}},
      {"move", 0, 2, {0, 1, 2, 3}, {2, 0, 1, 3}},
      {"move", 3, 1, {0, 1, 2, 3, 4}, {0, 2, 3, 1, 4}},
      {"rotate", 0, 0, {0, 1}, {0, 1}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(bookmarks_after(c.before, c.op, c.i, c.to), c.after) << c.op << " " << c.i << " " << c.to;
}

}  // namespace
}  // namespace oz
