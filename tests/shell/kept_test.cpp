// Kept changes: the store, the offer label, and keeping through the bridge's document calls.
#include <gtest/gtest.h>

#include <time.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "document/stores/kept_marks.h"
#include "document/model/pdf_model.h"
#include "shell/bridge/bridge.h"
#include "shell/startup/closing.h"
#include "shell/memory/kept_part.h"
#include "shell/files/places.h"
#include "shell/memory/read_part.h"
#include "base/errors.h"
#include "base/files.h"
#include "tests/support/pdf_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

namespace oz {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The C library counts years from 1900 and months from 0. With tm_isdst at -1 mktime works out
// itself whether summer time applies, so the hour stays the one given in any time zone.
double local_time(int year, int month, int day, int hour, int minute) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_isdst = -1;
  return double(mktime(&tm));
}

TEST(KeptLabel, TodayYesterdayOrTheDate) {
  struct Case {
    double kept, now;
    std::string label;
  };
  // The label follows calendar days, not spans of 24 hours: 23:59 on 28 February is "yesterday"
  // only six minutes later, also across the end of a month or a year. The last case has the same
  // day and month one year apart, which must not read as today.
  const Case cases[] = {
      {local_time(2026, 11, 5, 9, 12), local_time(2026, 11, 5, 18, 0), "today 09:12"},
      {local_time(2026, 11, 4, 21, 30), local_time(2026, 11, 5, 8, 0), "yesterday 21:30"},
      {local_time(2026, 11, 4, 21, 30), local_time(2026, 11, 6, 8, 0), "4 Nov 21:30"},
      {local_time(2026, 2, 28, 23, 59), local_time(2026, 3, 1, 0, 5), "yesterday 23:59"},
      {local_time(2025, 12, 31, 7, 5), local_time(2026, 1, 1, 10, 0), "yesterday 07:05"},
      {local_time(2025, 11, 5, 7, 5), local_time(2026, 11, 5, 10, 0), "5 Nov 07:05"},
  };
  for (const auto& c : cases) EXPECT_EQ(when_label(c.kept, c.now), c.label);
}

class KeptStore : public ::testing::Test {
 protected:
  test::TempDir dir{"kept"};
  // Built from dir, so it has to stay declared after it: members are initialised in the order of
  // their declaration.
  KeptMarks store{dir / "kept"};
};

TEST_F(KeptStore, KeepsLooksUpAndForgets) {
  EXPECT_FALSE(store.info("ab"));
  store.keep("ab", "%PDF-bytes", "Lease.pdf");
  auto info = store.info("ab");
  ASSERT_TRUE(info);
  EXPECT_EQ((*info)["name"], "Lease.pdf");
  EXPECT_EQ(store.data("ab"), "%PDF-bytes");
  store.keep("ab", "", "Lease.pdf");  // empty bytes keep nothing
  EXPECT_EQ(store.data("ab"), "%PDF-bytes");
  store.forget("ab");
  EXPECT_FALSE(store.info("ab"));
  EXPECT_FALSE(store.data(""));
  // The key becomes a file name, so capitals, path characters, letters beyond f and more than 128
  // characters are refused with an exception. The next keeping shows that 128 is still allowed.
  for (const std::string& bad : std::vector<std::string>{"AB", "../x", "12g", std::string(129, 'a')})
    EXPECT_THROW(store.keep(bad, "x", "n"), ValueError) << bad;
  store.keep(std::string(128, 'a'), "x", "n");
  EXPECT_TRUE(store.info(std::string(128, 'a')));
}

// A kept copy is a PDF and a JSON record with the same key. If either is missing or unreadable,
// the store answers as if nothing were kept.
TEST_F(KeptStore, MissingPdfOrBrokenRecordIsNotOffered) {
  store.keep("aa", "pdf", "A.pdf");
  fs::remove(dir / "kept" / "aa.pdf");
  EXPECT_FALSE(store.info("aa"));
  store.keep("bb", "pdf", "B.pdf");
  test::write_bytes(dir / "kept" / "bb.json", "{not json");
  EXPECT_FALSE(store.data("bb"));
}

TEST_F(KeptStore, OnlyTheTwentyNewestAndNothingOlderThanThirtyDaysStay) {
  auto now = fs::file_time_type::clock::now();
  for (int i = 0; i < 20; ++i) {
    // The first digit is i % 16 and the second i / 16, which gives twenty different hex keys: 0 is
    // "00", 1 is "10", 15 is "f0", 16 is "01" and 19 is "31".
    std::string key(1, "0123456789abcdef"[i % 16]);
    key += std::to_string(i / 16);
    store.keep(key, "pdf", "n");
    // The age is taken from the time of the JSON file. Entry 0 becomes 100 minutes old and entry
    // 19 becomes 81, so a lower i means an older copy.
    fs::last_write_time(dir / "kept" / (key + ".json"), now - std::chrono::minutes(100 - i));
  }
  // "00" is the oldest of the twenty; a 21st keeping removes it with its PDF.
  store.keep("ff", "pdf", "n");
  EXPECT_FALSE(fs::exists(dir / "kept" / "00.json"));
  EXPECT_FALSE(fs::exists(dir / "kept" / "00.pdf"));
  // The second oldest stays, so no more was removed than needed to get back to twenty.
  EXPECT_TRUE(store.info("10"));
  EXPECT_TRUE(store.info("ff"));

  // A copy whose record says 31 days is not offered; one whose file is that old goes.
  Record old{{"name", "n"}, {"time", double(::time(nullptr)) - 31 * 86400.0}};
  // Writing the record anew makes the file itself fresh, so only the time inside it can be what
  // rules the copy out.
  test::write_bytes(dir / "kept" / "10.json", old.dump());
  EXPECT_FALSE(store.info("10"));
  fs::last_write_time(dir / "kept" / "20.json", now - std::chrono::hours(24 * 31));
  // Old copies are cleared out while a new one is being kept, so this call is what removes "20".
  store.keep("ee", "pdf", "n");
  EXPECT_FALSE(fs::exists(dir / "kept" / "20.pdf"));
}

// A bridge with the kept part and a short quiet time, working in the test's own HOME.
class KeptChanges : public ::testing::Test {
 protected:
  // The directory lies under the configuration directory and not in the test's own temporary one,
  // so copies from an earlier test would spoil the counts.
  KeptChanges() {
    std::error_code ec;
    fs::remove_all(kept_dir(), ec);
  }
  static fs::path kept_dir() { return config_dir() / "kept"; }

  // The quiet time is how long a document must go unchanged before it is kept. Tests pass an hour
  // to rule the timer out and a few milliseconds to let it run.
  std::unique_ptr<Bridge> new_bridge(std::chrono::milliseconds quiet = 100ms) {
    auto b = std::make_unique<Bridge>();
    add_kept_part(*b, {quiet});
    add_read_part(*b);  // the memory key at opening is the kept key
    return b;
  }
  static Record call(Bridge& b, const std::string& name, Record args = Record::array()) {
    return b.tab_call(nullptr, name, args);
  }
  static Record open(Bridge& b, const fs::path& file) { return call(b, "open_file", Record::array({file.string()})); }
  static Record rotate(Bridge& b, int page) { return call(b, "page_op", Record::array({"rotate", page})); }

  // Another run turned the file's first page and closed it unsaved: the change is kept.
  void keep_a_turned_page(const fs::path& file) {
    auto b = new_bridge();
    open(*b, file);
    rotate(*b, 0);
    // Closing keeps the change at once, so there's no need to wait for the quiet time here.
    call(*b, "close_document");
  }
  fs::path fixture(const std::string& name, const std::string& bytes) {
    fs::path file = dir / name;
    test::write_bytes(file, bytes);
    return file;
  }
  // Counts the PDFs and not the records, so each kept copy counts once. A directory that doesn't
  // exist counts as zero.
  static size_t kept_count() {
    size_t n = 0;
    std::error_code ec;
    for (fs::directory_iterator it(kept_dir(), ec), end; !ec && it != end; it.increment(ec))
      n += it->path().extension() == ".pdf";
    return n;
  }
  // Waits for at least n copies; a test that needs the exact number checks kept_count itself.
  static bool wait_for_kept(size_t n) {
    return test::wait_until([&] { return kept_count() >= n; });
  }
  // Answers the first PDF found, so it means something only while one copy is kept. The path is
  // empty if there is none, and a missing directory throws.
  static fs::path only_kept_pdf() {
    for (const auto& e : fs::directory_iterator(kept_dir()))
      if (e.path().extension() == ".pdf") return e.path();
    return {};
  }

  test::TempDir dir{"keptdocs"};
};

TEST_F(KeptChanges, KeptAfterQuietTimeOfferedAtNextOpeningAndRestoredAsOneUndoStep) {
  fs::path lease = fixture("Lease.pdf", test::plain_pdf(3));
  {
    // Long beside one page call, so a slow machine can't let it pass between the two changes.
    constexpr std::chrono::milliseconds quiet = 3s, gap = 1s;
    auto b = new_bridge(quiet);
    EXPECT_TRUE(open(*b, lease)["kept"].is_null());
    rotate(*b, 0);
    std::this_thread::sleep_for(gap);
    // Taken just before the second change and from the file clock, so that it compares with the
    // time of the written copy. Counted from here the copy is due after 3 s; timed from the first
    // change it would come after about 2 s. The check below draws the line at 2.5 s.
    auto changed = fs::file_time_type::clock::now();
    call(*b, "page_op", Record::array({"delete", 2}));
    ASSERT_TRUE(wait_for_kept(1));
    // The first copy written: timed from the first change it would come `gap` sooner.
    EXPECT_GT(fs::last_write_time(only_kept_pdf()), changed + quiet - gap / 2) << "the quiet time starts again with every change";
  }  // gone without closing, as after a crash
  auto b = new_bridge();
  Record opened = open(*b, lease);
  ASSERT_TRUE(opened["kept"].is_object());
  EXPECT_EQ(opened["kept"]["name"], "Lease.pdf");
  EXPECT_EQ(opened["kept"]["when"].get<std::string>().rfind("today ", 0), 0u);
  // Opening shows the file as it is on disk, still with three pages; the kept changes come in only
  // with kept_restore.
  EXPECT_EQ(opened["pages"].size(), 3u);

  Record back = call(*b, "kept_restore");
  EXPECT_EQ(back["restored"], true);
  EXPECT_EQ(back["status"], "Your unsaved changes are back. Save to keep them - Undo goes back to the file as it is.");
  EXPECT_EQ(back["dirty"], true);
  ASSERT_EQ(back["pages"].size(), 2u);
  EXPECT_EQ(back["pages"][0]["rot"], 90);
  Record undone = call(*b, "undo");
  EXPECT_EQ(undone["pages"].size(), 3u);
  EXPECT_EQ(undone["pages"][0]["rot"], 0);
  // Nothing is left to undo after one step, although the kept copy held a turn and a deletion.
  EXPECT_EQ(undone["can_undo"], false);
}

TEST_F(KeptChanges, SwitchingOpeningAndClosingKeepAtOnce) {
  fs::path a = fixture("A.pdf", test::plain_pdf(1)), b2 = fixture("B.pdf", test::plain_pdf(2));
  // With an hour of quiet time the timer can't fire during the test, so each copy counted below
  // comes from a switch, an opening or a closing.
  auto b = new_bridge(1h);
  Record first = open(*b, a);
  rotate(*b, 0);
  open(*b, b2);  // opening another document keeps the one on screen
  EXPECT_EQ(kept_count(), 1u);
  rotate(*b, 0);
  call(*b, "tab_switch", Record::array({first["tab"]}));
  EXPECT_EQ(kept_count(), 2u);
  // Clears both copies so that the one written at closing can be seen. The first document is in
  // front again and hasn't changed since it was last kept, yet closing still writes it.
  fs::remove_all(kept_dir());
  call(*b, "close_document");
  EXPECT_EQ(kept_count(), 1u);
}

TEST_F(KeptChanges, NothingIsKeptWhileTheOfferWaitsAndDiscardSettlesIt) {
  fs::path lease = fixture("Lease.pdf", test::plain_pdf(2));
  keep_a_turned_page(lease);
  ASSERT_EQ(kept_count(), 1u);
  // Compared byte by byte below: the new turn of page 1 must not overwrite the earlier changes
  // while the user hasn't answered the offer.
  std::string kept = read_file(only_kept_pdf());

  auto b = new_bridge(50ms);
  ASSERT_TRUE(open(*b, lease)["kept"].is_object());
  rotate(*b, 1);
  // Four times the quiet time, so the timer had its chance to write.
  std::this_thread::sleep_for(200ms);
  // Switching tabs normally keeps the document in front at once; here even that must leave the
  // waiting copy alone.
  call(*b, "tab_switch", Record::array({b->open_tabs()[0]->id}));
  EXPECT_EQ(read_file(only_kept_pdf()), kept);
  // The closing question doesn't promise to keep changes that aren't written.
  EXPECT_EQ(*unsaved_message(*b, "Close Orlenzo"),
            "You have changes to Lease.pdf that aren't saved. Close Orlenzo anyway?");

  // Without an argument this removes the kept copy and settles the offer, but the turn made in
  // this run stays unsaved. That's why the closing question below still appears, now with the
  // promise to keep the changes.
  EXPECT_EQ(call(*b, "kept_discard"), (Record{{"ok", true}}));
  EXPECT_EQ(kept_count(), 0u);
  EXPECT_EQ(call(*b, "kept_restore")["error"], "Those changes aren't kept any more.");
  EXPECT_EQ(*unsaved_message(*b, "Close Orlenzo"),
            "You have changes to Lease.pdf that aren't saved. Close Orlenzo anyway?\n\n"
            "They're kept: open this document again to put them back.");
  // With the offer settled, a further change is kept after the quiet time as usual.
  rotate(*b, 1);
  EXPECT_TRUE(wait_for_kept(1));
}

TEST_F(KeptChanges, LeavingUnsavedOnPurposeKeepsNothing) {
  fs::path lease = fixture("Lease.pdf", test::plain_pdf(2));
  auto b = new_bridge(1h);
  open(*b, lease);
  rotate(*b, 0);
  // The argument true also marks the document as unchanged, unlike the plain call in the test
  // above. The closing that follows would otherwise keep the turn.
  EXPECT_EQ(call(*b, "kept_discard", Record::array({true})), (Record{{"ok", true}}));
  EXPECT_FALSE(b->tab().model->dirty());
  call(*b, "close_document");
  EXPECT_EQ(kept_count(), 0u);
}

TEST_F(KeptChanges, ProtectedDocumentsAreNeverKept) {
  fs::path locked = fixture("Locked.pdf", test::protected_pdf("pw", 2));
  auto b = new_bridge(10ms);
  ASSERT_EQ(open(*b, locked)["needs_password"], true);
  // The document still reports itself as locked after the right password, and the changes made
  // from here on must not be written to the kept directory.
  ASSERT_EQ(call(*b, "unlock", Record::array({"pw"}))["locked"], true);
  rotate(*b, 0);
  // Goes through the ways a copy could be written: the timer at ten times its quiet time, then
  // after saving and a new change keep_all and closing.
  std::this_thread::sleep_for(100ms);
  call(*b, "save");
  rotate(*b, 1);
  keep_all(*b);
  call(*b, "close_document");
  // Stricter than a count of zero: the directory was removed before the test and must not even
  // have been created.
  EXPECT_FALSE(fs::exists(kept_dir()));
}

TEST_F(KeptChanges, SavingSettlesTheOfferAndLaterChangesBelongToTheSavedFile) {
  fs::path lease = fixture("Lease.pdf", test::plain_pdf(2));
  fs::path saved;
  {
    auto b = new_bridge(1h);
    open(*b, lease);
    rotate(*b, 0);
    // Keeps the open changes immediately, without waiting for the hour to pass.
    keep_all(*b);
    ASSERT_EQ(kept_count(), 1u);
    saved = call(*b, "save")["saved"].get<std::string>();
    EXPECT_EQ(kept_count(), 0u);
    rotate(*b, 1);
    // This copy belongs to the file that was just saved. Below, opening the original brings no
    // offer while opening the saved file does.
    keep_all(*b);
    EXPECT_EQ(kept_count(), 1u);
  }
  auto b = new_bridge(1h);
  EXPECT_TRUE(open(*b, lease)["kept"].is_null());
  Record reopened = open(*b, saved);
  ASSERT_TRUE(reopened["kept"].is_object());
  EXPECT_EQ(reopened["kept"]["name"], "Lease.pdf");  // the name of the file the tab opened
  Record back = call(*b, "kept_restore");
  // Page 0 was turned before the save and page 1 after it, so both turns show that the restored
  // state builds on the saved file.
  EXPECT_EQ(back["pages"][0]["rot"], 90);
  EXPECT_EQ(back["pages"][1]["rot"], 90);
}

TEST_F(KeptChanges, AKeptCopyThatNoLongerOpensIsRefusedAndNothingChanges) {
  fs::path lease = fixture("Lease.pdf", test::plain_pdf(2));
  keep_a_turned_page(lease);
  // Only the PDF is spoiled and its record stays whole, so the offer still appears at opening; the
  // damage comes to light only when the copy is to be restored.
  test::write_bytes(only_kept_pdf(), "not a pdf at all");
  auto b = new_bridge();
  ASSERT_TRUE(open(*b, lease)["kept"].is_object());
  EXPECT_EQ(call(*b, "kept_restore"), (Record{{"error", "Those changes aren't kept any more."}}));
  // Asks for the state anew, because a failed restore must leave no undo step, no unsaved mark and
  // no turned page behind.
  Record info = call(*b, "document_info");
  EXPECT_EQ(info["can_undo"], false);
  EXPECT_EQ(info["dirty"], false);
  EXPECT_EQ(info["pages"][0]["rot"], 0);
  // The copy that couldn't be opened is removed as well, so it isn't offered again.
  EXPECT_EQ(kept_count(), 0u);
}

TEST_F(KeptChanges, AFileChangedOutsideGetsNoOffer) {
  fs::path lease = fixture("Lease.pdf", test::plain_pdf(2));
  keep_a_turned_page(lease);
  // The path stays the same but the content is another document. Restoring here would put the
  // changes of the old file over the new one.
  test::write_bytes(lease, test::plain_pdf(3));
  auto b = new_bridge();
  EXPECT_TRUE(open(*b, lease)["kept"].is_null());
}

}  // namespace
}  // namespace oz
