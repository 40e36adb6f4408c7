// Tidying a folder and finding identical files, on folders made in the test.
#include <gtest/gtest.h>

#include <fstream>

#include "base/errors.h"
#include "base/files.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/tasks/task_test_util.h"
#include "tests/tools/tool_fixtures.h"
#include "tools/files/file_tools.h"

namespace oz {
namespace {

namespace fs = std::filesystem;

// Runs the tidy and duplicates tasks on small folder trees and compares their log lines with what
// is on disk afterwards. Tidying is run twice on the same tree, first as a preview and then for
// real, so the first run must leave everything in place for the second to find. The duplicates
// test also runs in sequence: a report, then a move, then a run over the tidied result. This
// helper turns a status record's log into plain strings for those comparisons.
std::vector<std::string> lines_of(const Record& status) {
  std::vector<std::string> out;
  for (const Record& l : status["log"]) out.push_back(l);
  return out;
}

TEST(TidyFolder, PreviewMovesNothingThenFilesGoToTheirCategories) {
  test::TempDir dir("tidy");
  // Only four of these are expected to move. The hidden file and the two unfinished-download or
  // temporary endings stay, and the capitals in .XLSX and .TMP must not change how a file is
  // classed.
  for (const char* name : {"sheet.XLSX", "IMG_1.heic", "README", "report.pdf", "setup.part", ".hidden.txt", "x.TMP"})
    test::write_text(dir / name, name);
  fs::create_directories(dir / "Documents");
  // Already holds the name report.pdf, so the incoming file has to become "report (1).pdf" and
  // this older one stays.
  test::write_text(dir / "Documents" / "report.pdf", "older");
  fs::create_directory(dir / "sub");
  fs::create_symlink(dir / "report.pdf", dir / "link.pdf");
  // No dry_run option is passed, so this also pins that a run without it only previews.
  Record preview = test::run_task("tidy", {}, {{"folder", dir.path().string()}});
  ASSERT_EQ(preview["state"], "done") << preview.dump();
  EXPECT_EQ(lines_of(preview),
            (std::vector<std::string>{"[preview] IMG_1.heic  ->  Images/IMG_1.heic", "[preview] README  ->  Other/README",
                                      "[preview] report.pdf  ->  Documents/report (1).pdf",
                                      "[preview] sheet.XLSX  ->  Spreadsheets/sheet.XLSX",
                                      "Preview only - nothing moved. Untick 'Preview' to apply."}));
  EXPECT_FALSE(fs::exists(dir / "Images"));
  Record moved = test::run_task("tidy", {}, {{"folder", dir.path().string()}, {"dry_run", false}});
  EXPECT_EQ(lines_of(moved).back(), "4 file(s) moved.");
  EXPECT_EQ(moved["outputs"].size(), 4u);
  EXPECT_EQ(test::names_in(dir / "Documents"), (std::vector<std::string>{"report (1).pdf", "report.pdf"}));
  EXPECT_TRUE(fs::exists(dir / "Other" / "README"));
  EXPECT_TRUE(fs::exists(dir / "setup.part"));
  // Checked with is_symlink because exists follows the link, and its target has just been moved
  // away.
  EXPECT_TRUE(fs::is_symlink(dir / "link.pdf"));
  EXPECT_EQ(test::run_task("tidy", {}, {{"folder", (dir / "nope").string()}})["error"],
            "Folder not found: " + (dir / "nope").string());
}

// Files without an extension named like category folders: the run does what the preview said.
TEST(TidyFolder, FilesNamedLikeCategoryFoldersLeaveTheNameAndThePreviewShowsIt) {
  test::TempDir dir("tidy-clash");
  // The files "Other" and "Documents" occupy the very names the category folders need. A folder
  // can't be made there, so the folders become "Other (1)" and "Documents (1)".
  for (const char* name : {"Other", "Documents", "letter.pdf"}) test::write_text(dir / name, name);
  Record preview = test::run_task("tidy", {}, {{"folder", dir.path().string()}});
  std::vector<std::string> planned = lines_of(preview);
  ASSERT_EQ(planned.size(), 4u) << preview.dump();
  Record moved = test::run_task("tidy", {}, {{"folder", dir.path().string()}, {"dry_run", false}});
  ASSERT_EQ(moved["state"], "done") << moved.dump();
  std::vector<std::string> done = lines_of(moved);
  // The last line is left out because the summaries differ; each line before it must match apart
  // from the preview mark.
  for (size_t i = 0; i + 1 < planned.size(); ++i) EXPECT_EQ("[preview] " + done[i], planned[i]);
  EXPECT_EQ(done.back(), "3 file(s) moved.");
  EXPECT_EQ(read_file(dir / "Documents (1)" / "letter.pdf"), "letter.pdf");
  EXPECT_EQ(read_file(dir / "Other (1)" / "Documents"), "Documents");
  EXPECT_EQ(read_file(dir / "Other (1)" / "Other"), "Other");
}

// Creates missing parent folders first, so callers can name deep paths directly. A size of 0 gives
// an empty file.
void write_bytes(const fs::path& file, size_t n, char c) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << std::string(n, c);
}

TEST(FindDuplicates, GroupsIdenticalFilesOnceAndMovesTheExtras) {
  test::TempDir dir("dups");
  fs::path top = dir / "top";
  write_bytes(top / "a.bin", 2000000, 'x');
  write_bytes(top / "deep" / "b.bin", 2000000, 'x');
  write_bytes(top / "deep" / "er" / "c.bin", 2000000, 'x');
  // Same size as the others but different bytes, so matching by size alone would wrongly group it.
  write_bytes(top / "other.bin", 2000000, 'y');
  write_bytes(top / "empty1", 0, 'x');
  write_bytes(top / "empty2", 0, 'x');
  fs::create_hard_link(top / "a.bin", top / "hard.bin");       // the same file, not a copy
  fs::create_directory_symlink(top, top / "deep" / "loop");    // never followed
  write_bytes(dir / "outside" / "a.bin", 2000000, 'x');
  // The second folder lies inside the first, so b.bin and c.bin are reached twice and must count
  // once. Four separate copies exist, one is kept, and the other three of 2,000,000 bytes make the
  // 6.0 MB. The two empty files form no group.
  Record status = test::run_task("duplicates", {top.string(), (top / "deep").string(), (dir / "outside").string()});
  ASSERT_EQ(status["state"], "done") << status.dump();
  fs::path report = top / "duplicates_report.txt";
  EXPECT_EQ(lines_of(status)[0], "1 duplicate group(s), 6.0 MB recoverable. Report: " + report.string());
  std::ifstream in(report);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // "KEEP" and its three spaces are seven characters, hence 7 plus the length of the path.
  EXPECT_EQ(text.substr(0, 7 + (top / "a.bin").string().size()), "KEEP   " + (top / "a.bin").string());
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5);

  Record moved = test::run_task("duplicates", {top.string(), (dir / "outside").string()}, {{"move", true}});
  ASSERT_EQ(moved["state"], "done") << moved.dump();
  EXPECT_TRUE(fs::exists(top / "_duplicates" / "deep" / "b.bin"));
  EXPECT_TRUE(fs::exists(top / "_duplicates" / "deep" / "er" / "c.bin"));
  EXPECT_TRUE(fs::exists(top / "_duplicates" / "a.bin"));  // from outside: by its name
  EXPECT_TRUE(fs::exists(top / "a.bin"));
  EXPECT_TRUE(fs::exists(top / "hard.bin"));
  // The moved files still equal a.bin byte for byte, so zero groups means _duplicates is left out
  // of the search and the hard link isn't taken for a copy.
  EXPECT_EQ(test::run_task("duplicates", {top.string()}, {{"move", true}})["log"][0],
            "0 duplicate group(s), 0.0 MB recoverable. Report: " + report.string());
}

}  // namespace
}  // namespace oz
