// Renaming many files: the preview the page shows, and the renaming it promises.
#include <gtest/gtest.h>

#include "base/errors.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/tasks/task_test_util.h"
#include "tests/tools/tool_fixtures.h"
#include "tools/files/file_tools.h"
#include "tools/tasks/task_calls.h"

namespace oz {
namespace {

namespace fs = std::filesystem;

// Checks the rename preview as a table of old and new names, then runs the rename task on the same
// files to see that it does what the preview announced. Real files are made first, since a clash
// depends on what is already in the folder; each holds its own name as content. Previews are
// flattened to one string so that a whole result, clashes included, is compared at once. Refused
// text is tried through both the preview and the task, and must leave the folder as it was.
std::vector<std::string> paths_of(const test::TempDir& dir, const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const auto& n : names) {
    test::write_text(dir / n, n);
    out.push_back((dir / n).string());
  }
  return out;
}

// Each row becomes "old>new|", with "!" before the bar when the row clashes, so "a>b!|" is a
// clash.
std::string rows_text(const Record& preview) {
  std::string out;
  for (const Record& r : preview["rows"])
    out += r["old"].get<std::string>() + ">" + r["new"].get<std::string>() + (r["clash"].get<bool>() ? "!" : "") + "|";
  return out;
}

TEST(RenamePreview, ModesAsATable) {
  test::TempDir dir("rename-modes");
  // Given out of order on purpose: the expected rows are sorted by name, and the numbering follows
  // that order. The accented capitals test lowercase beyond ASCII.
  auto files = paths_of(dir, {"b.JPG", "A.png", "Été Photo.TXT"});
  struct Case {
    Record options;
    std::string rows;
  } cases[] = {
      {{{"mode", "Number them 001, 002…"}, {"text", "Holiday "}, {"start", 0}},
       "A.png>Holiday 001.png|b.JPG>Holiday 002.JPG|Été Photo.TXT>Holiday 003.TXT|"},
      {{{"mode", "Add text at the end"}, {"text", "_v2"}}, "A.png>A_v2.png|b.JPG>b_v2.JPG|Été Photo.TXT>Été Photo_v2.TXT|"},
      {{{"mode", "Make lowercase"}}, "A.png>a.png|b.JPG>b.jpg|Été Photo.TXT>été photo.txt|"},
      {{{"mode", "Spaces to underscores"}}, "A.png>A.png|b.JPG>b.JPG|Été Photo.TXT>Été_Photo.TXT|"},
      {{{"mode", "Replace text"}, {"text", "Photo"}, {"replace", "Pic"}}, "A.png>A.png|b.JPG>b.JPG|Été Photo.TXT>Été Pic.TXT|"},
  };
  for (const Case& c : cases) EXPECT_EQ(rows_text(rename_preview_call(files, c.options)), c.rows) << c.options.dump();
  // With no text to look for, nothing may be replaced, so no row counts as a change.
  EXPECT_EQ(rename_preview_call(files, {{"mode", "Replace text"}})["changes"], 0);
}

TEST(RenamePreview, ThousandthNumberGetsFourDigits) {
  Paths many;
  // Adding 10000 gives every name five digits, so sorting by name keeps the numeric order.
  // Otherwise f10 would come before f2 and the indexes below would point at other files.
  for (int i = 0; i < 1000; ++i) many.push_back("/x/f" + std::to_string(10000 + i) + ".txt");
  auto pairs = rename_preview(many, {{"mode", "Number sequentially"}, {"text", "n"}});
  // Index 998 is the 999th file. Three digits are a minimum width, so the next one simply grows to
  // 1000 and this one gets no extra zero.
  EXPECT_EQ(pairs[998].second.filename(), "n999.txt");
  EXPECT_EQ(pairs[999].second.filename(), "n1000.txt");
}

TEST(RenamePreview, ClashesWithFilesAndEarlierRowsAndTheRenameSkipsThem) {
  test::TempDir dir("rename-clash");
  auto files = paths_of(dir, {"Notes.txt", "NOTES.txt", "Report.PDF", "report.pdf"});
  // report.pdf exists on disk but isn't chosen. That gives two kinds of clash: NOTES.txt with the
  // new name of an earlier row, and Report.PDF with a file outside the selection.
  std::vector<std::string> chosen = {files[0], files[1], files[2]};
  Record preview = rename_preview_call(chosen, {{"mode", "Make lowercase"}});
  // report.pdf is another file here, not Report.PDF itself.
  EXPECT_EQ(rows_text(preview), "Notes.txt>notes.txt|NOTES.txt>notes.txt!|Report.PDF>report.pdf!|");
  // Clashing rows don't count as changes, which leaves only Notes.txt.
  EXPECT_EQ(preview["changes"], 1);
  Record status = test::run_task("rename", chosen, {{"mode", "Make lowercase"}});
  ASSERT_EQ(status["state"], "done") << status.dump();
  EXPECT_EQ(status["log"], (Record{"Notes.txt  ->  notes.txt", "skip NOTES.txt: 'notes.txt' already exists",
                                   "skip Report.PDF: 'report.pdf' already exists"}));
  EXPECT_EQ(test::names_in(dir.path()), (std::vector<std::string>{"NOTES.txt", "Report.PDF", "notes.txt", "report.pdf"}));
  EXPECT_EQ(status["outputs"][0]["path"], (dir / "notes.txt").string());
}

TEST(RenamePreview, ASlashInTheTextIsRefusedAndNothingChanges) {
  test::TempDir dir("rename-slash");
  auto files = paths_of(dir, {"a.txt"});
  EXPECT_THROW(rename_preview_call(files, {{"mode", "Add text at the start"}, {"text", "../"}}), ToolError);
  // The explicit length of 3 keeps the zero byte in the string; built from the bare literal it
  // would end after "x" and the refusal would go untested.
  EXPECT_THROW(rename_preview_call(files, {{"mode", "Replace text"}, {"text", "a"}, {"replace", std::string("x\0y", 3)}}),
               ToolError);
  Record refused = test::run_task("rename", files, {{"mode", "Add text at the start"}, {"text", "sub/"}});
  EXPECT_EQ(refused["error"], "A file name can't hold \"/\" - take it out of the text.");
  EXPECT_EQ(test::names_in(dir.path()), std::vector<std::string>{"a.txt"});
}

}  // namespace
}  // namespace oz
