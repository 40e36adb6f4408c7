// Which items a task takes, and the sentence about the rest.
#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "tests/tools/tasks/task_test_util.h"
#include "tools/tasks/task_calls.h"
#include "tools/tasks/task_items.h"

namespace oz {
namespace {

namespace fs = std::filesystem;

// Feeds mixed lists of paths to the check that decides what a task may use, and compares both the
// accepted files and the sentence about the others. Fixtures cover repeats, locked and damaged
// PDFs, wrong kinds and missing paths. The later tests go one step further, to the calls that
// prepare and start a task, where the number of accepted items decides which message comes back.
// This helper reduces accepted paths to file names so the expectations stay readable.
std::vector<std::string> names(const Paths& items) {
  std::vector<std::string> out;
  for (const auto& p : items) out.push_back(p.filename().string());
  return out;
}

TEST(TaskItems, SameFileOnceButCaseOnlyPairsAreTwoFiles) {
  test::TempDir dir("task-items");
  test::write_pdf(dir / "Report.pdf", "one");
  test::write_pdf(dir / "report.pdf", "two");
  fs::create_hard_link(dir / "Report.pdf", dir / "hard.pdf");
  // Another spelling of the same path. Together with the hard link it shows that sameness is
  // judged by the file itself, not by comparing path strings or ignoring case.
  std::string again = (dir.path() / "." / "Report.pdf").string();
  CheckedItems c = check_files(*find_task("combine"), {(dir / "Report.pdf").string(), (dir / "report.pdf").string(),
                                                        again, (dir / "hard.pdf").string()});
  EXPECT_EQ(names(c.accepted), (std::vector<std::string>{"Report.pdf", "report.pdf"}));
  // Repeats are dropped without a word; only unusable items earn a sentence.
  EXPECT_FALSE(c.rejected);
}

TEST(TaskItems, LockedPdfIsRefusedForSmallerButZipped) {
  test::TempDir dir("task-locked");
  test::write_pdf(dir / "secret.pdf", "hidden", "pw");
  CheckedItems smaller = check_files(*find_task("smaller"), {(dir / "secret.pdf").string()});
  EXPECT_TRUE(smaller.accepted.empty());
  EXPECT_EQ(*smaller.rejected, "secret.pdf is locked with a password - open it and choose Share, Remove password for a copy without the password.");
  // Zipping doesn't need to read the pages, so the same locked file is accepted here.
  EXPECT_EQ(check_files(*find_task("zip"), {(dir / "secret.pdf").string()}).accepted.size(), 1u);
}

// MuPDF opens this file (it repairs it) but finds no pages: every tool would write it out empty.
TEST(TaskItems, APdfWithoutItsPageTreeIsLeftOut) {
  test::TempDir dir("task-no-pages");
  // The catalog points to object 2, which is never written, so the page tree is absent although
  // the header and catalog look right.
  test::write_text(dir / "cut.pdf", "%PDF-1.7\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
  test::write_pdf(dir / "good.pdf", "good");
  std::vector<std::string> both = {(dir / "cut.pdf").string(), (dir / "good.pdf").string()};
  for (const char* task : {"smaller", "combine", "watermark", "numbers", "split", "to_office"}) {
    CheckedItems c = check_files(*find_task(task), both);
    EXPECT_EQ(c.accepted, Paths{dir / "good.pdf"}) << task;
    // Stops the test before the next line dereferences an empty optional.
    ASSERT_TRUE(c.rejected) << task;
    // rfind with position 0 tests for a prefix. Only the start is compared because the kinds named
    // after "works with" can differ from task to task.
    EXPECT_EQ(c.rejected->rfind("cut.pdf was left out - this works with ", 0), 0u) << *c.rejected;
  }
  // The minimum is checked after the damaged file is taken out: two were given, one counts.
  EXPECT_EQ(test::run_task("combine", both)["error"],
            "Add at least 2 PDFs - you have 1. cut.pdf was left out - this works with PDFs.");
}

TEST(TaskItems, SentenceNamesLeftOutLockedAndMissingInThatOrder) {
  test::TempDir dir("task-sentence");
  test::write_text(dir / "notes.txt", "x");
  test::write_text(dir / "broken.pdf", "not a pdf");
  test::write_pdf(dir / "a.pdf", "a", "pw");
  test::write_pdf(dir / "b.pdf", "b", "pw");
  fs::create_directory(dir / "folder");
  // The kinds are interleaved on purpose. The sentence must group them as wrong kind, locked, then
  // missing, while keeping the given order inside each group; broken.pdf has the right ending but
  // falls under wrong kind because of its content.
  CheckedItems c = check_files(*find_task("split"), {(dir / "notes.txt").string(), (dir / "a.pdf").string(),
                                                      (dir / "gone.pdf").string(), (dir / "b.pdf").string(),
                                                      (dir / "broken.pdf").string(), (dir / "folder").string()});
  EXPECT_EQ(*c.rejected,
            "notes.txt, broken.pdf and folder were left out - this works with PDFs. a.pdf and b.pdf are locked with a "
            "password - open each and choose Share, Remove password for a copy without the password. gone.pdf can't be found "
            "any more.");
  // Folder tasks take only folders.
  EXPECT_EQ(names(check_files(*find_task("duplicates"), {(dir / "folder").string(), (dir / "notes.txt").string()}).accepted),
            std::vector<std::string>{"folder"});
}

TEST(TaskItems, NamesAndSizes) {
  EXPECT_EQ(names_of({"a"}), "a");
  EXPECT_EQ(names_of({"a", "b"}), "a and b");
  EXPECT_EQ(names_of({"a", "b", "c"}), "a, b and c");
  // Up to three names are spelled out; from four on only the count is given.
  EXPECT_EQ(names_of({"a", "b", "c", "d"}), "4 files");
  // Units step by 1024, so 1536 bytes is 1.5 KB, and a whole value drops its decimal. GB is the
  // largest unit: 5 << 40 bytes is 5 * 1024 GB, shown as 5120 GB.
  struct { std::uintmax_t bytes; const char* text; } sizes[] = {
      {0, "0 bytes"}, {1023, "1023 bytes"}, {1024, "1 KB"}, {1536, "1.5 KB"}, {1048576, "1 MB"},
      {2147483648ull, "2 GB"}, {5ull << 40, "5120 GB"}};
  for (auto s : sizes) EXPECT_EQ(size_text(s.bytes), s.text);
}

TEST(TaskRun, RefusesTooFewItemsAndNamesWhatIsMissing) {
  test::TempDir dir("task-few");
  test::write_pdf(dir / "one.pdf", "one");
  EXPECT_EQ(task_run_call("combine", {(dir / "one.pdf").string()}, {})["error"], "Add at least 2 PDFs - you have 1.");
  // Two given, one of them locked: the count is of those that can be used, and the locked one is named.
  test::write_pdf(dir / "locked.pdf", "locked", "pw");
  EXPECT_EQ(task_run_call("combine", {(dir / "one.pdf").string(), (dir / "locked.pdf").string()}, {})["error"],
            "Add at least 2 PDFs - you have 1. locked.pdf is locked with a password - open it and choose Share, Remove "
            "password for a copy without the password.");
  // The only path doesn't exist, so no usable item is left, and that gets its own wording instead
  // of "you have 0".
  EXPECT_EQ(task_run_call("combine", {(dir / "none.pdf").string()}, {})["error"], "Add some PDFs first.");
  // One usable PDF is too few to run combine, but preparing still returns it along with the
  // options and the sentence about the missing one.
  Record prepared = task_prepare_call("combine", {(dir / "one.pdf").string(), (dir / "gone.pdf").string()});
  EXPECT_EQ(prepared["rejected"], "gone.pdf can't be found any more.");
  EXPECT_EQ(prepared["files"][0]["name"], "one.pdf");
  EXPECT_EQ(prepared["options"][0]["default"], "one combined");
  EXPECT_TRUE(prepared["addon"].is_null());
  EXPECT_EQ(task_prepare_call("convert", {})["addon"]["key"], "libreoffice");
}

}  // namespace
}  // namespace oz
