// The sample tour: laid out from the repository's HTML and read back by Poppler and qpdf, and
// the person's copy of it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "base/errors.h"
#include "base/files.h"
#include "tests/support/temp_dir.h"
#include "tools/child_process.h"
#include "tools/sample/sample_copy.h"
#include "tools/sample/tour_pdf.h"

namespace oz {
namespace {

namespace fs = std::filesystem;

// Builds the tour PDF from HTML and questions it through command-line readers, then exercises the
// copying of a shipped sample into a person's folder. Each PDF is written to a temporary folder
// first, because the readers take a path, and their printed text is searched for the facts that
// matter. The page count read by pdfinfo comes first: it sets the range for the later per-page
// queries. The copy test needs no real PDF, only distinct byte strings that show which version of
// the file is being read.
ProgramResult run(const std::vector<std::string>& argv) { return run_program(argv, 60); }

int page_count(const fs::path& pdf) {
  // When pdfinfo prints no "Pages:" line the result is 0, which fails the callers' lower bounds.
  // The label is six characters long, so at + 6 starts just behind it, and stoi skips the padding
  // spaces.
  std::string info = run({"/usr/bin/pdfinfo", pdf.string()}).out;
  size_t at = info.find("Pages:");
  return at == std::string::npos ? 0 : std::stoi(info.substr(at + 6));
}

TEST(SampleTour, IsAnA4PdfThatOtherReadersRead) {
  test::TempDir dir("tour");
  fs::path pdf = dir / "tour.pdf";
  write_file(pdf, tour_pdf_from_folder(test::source_dir() / "tools/sample/tour", "Welcome to Orlenzo"));

  int pages = page_count(pdf);
  ASSERT_GE(pages, 5);
  // With -f and -l pdfinfo prints one size line for each page in the range, so the number of A4
  // sizes must equal the number of pages.
  std::string info = run({"/usr/bin/pdfinfo", "-f", "1", "-l", std::to_string(pages), pdf.string()}).out;
  EXPECT_NE(info.find("Title:           Welcome to Orlenzo"), std::string::npos) << info;
  size_t a4 = 0;
  for (size_t at = info.find("595 x 842 pts (A4)"); at != std::string::npos; at = info.find("595 x 842 pts (A4)", at + 1)) ++a4;
  EXPECT_EQ(a4, size_t(pages)) << info;

  ProgramResult check = run({"/usr/bin/qpdf", "--check", pdf.string()});
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;

  // Every font travels inside the file: the emb column of each font row says yes.
  std::string fonts = run({"/usr/bin/pdffonts", pdf.string()}).out;
  size_t rows = 0;
  // The search starts at the line end after the dashed rule, which skips the column headings.
  // Without a rule the inner find gives npos, the loop never runs, and the check on rows fails
  // instead of passing with nothing examined.
  for (size_t at = fonts.find("\n", fonts.find("-----")); at != std::string::npos && at + 1 < fonts.size();
       at = fonts.find("\n", at + 1)) {
    std::string row = fonts.substr(at + 1, fonts.find("\n", at + 1) - at - 1);
    if (row.empty()) continue;
    ++rows;
    EXPECT_NE(row.find(" yes "), std::string::npos) << row;
  }
  EXPECT_GT(rows, 0u) << fonts;

  std::string first = run({"/usr/bin/pdftotext", "-f", "1", "-l", "1", pdf.string(), "-"}).out;
  EXPECT_NE(first.find("Welcome to Orlenzo"), std::string::npos) << first;
  std::string last = run({"/usr/bin/pdftotext", "-f", std::to_string(pages), "-l", std::to_string(pages), pdf.string(), "-"}).out;
  EXPECT_NE(last.find("Take the tour"), std::string::npos) << last;
  // Upright: the heading is at the top of its page.
  std::string boxes = run({"/usr/bin/pdftotext", "-bbox", "-f", "1", "-l", "1", pdf.string(), "-"}).out;
  size_t welcome = boxes.find(">Welcome</word>");
  ASSERT_NE(welcome, std::string::npos) << boxes;
  // Searching backwards from the word finds the yMin of its own tag. The value is measured in
  // points from the top of the page, so below 150 of 842 means the upper part; a page drawn upside
  // down would give a large number.
  size_t y = boxes.rfind("yMin=\"", welcome);
  EXPECT_LT(std::stod(boxes.substr(y + 6)), 150.0);
}

TEST(SampleTour, EachHtmlPageBeginsAPageAndLongOnesRunOn) {
  std::string words;
  // Four hundred paragraphs can't fit on one A4 page, so this single HTML entry has to flow on to
  // further pages.
  for (int i = 0; i < 400; ++i) words += "<p>Line " + std::to_string(i) + " of a long page.</p>";
  struct Case {
    std::vector<std::string> html;
    int min_pages, max_pages;
  } cases[] = {
      {{"<h1>One</h1>"}, 1, 1},
      {{"<h1>One</h1>", "<h1>Two</h1>"}, 2, 2},
      {{words}, 2, 20},
  };
  test::TempDir dir("tour-pages");
  for (const auto& c : cases) {
    fs::path pdf = dir / "pages.pdf";
    write_file(pdf, tour_pdf_bytes(c.html, "", "Pages"));
    int pages = page_count(pdf);
    EXPECT_GE(pages, c.min_pages) << c.html.size();
    EXPECT_LE(pages, c.max_pages) << c.html.size();
  }
}

TEST(SampleCopy, EachRequestReplacesTheCopyWhileAnOpenOneStaysWhole) {
  test::TempDir dir("sample");
  fs::path shipped = dir / "ui" / "Welcome to Orlenzo.pdf";
  fs::create_directories(shipped.parent_path());
  write_file(shipped, "%PDF-1.7 first");
  fs::path folder = dir / "data" / "sample";

  fs::path copy = copy_sample(shipped, folder, "Orlenzo");
  EXPECT_EQ(copy, folder / "Welcome to Orlenzo.pdf");
  EXPECT_EQ(read_file(copy), "%PDF-1.7 first");

  // Opened before the person's change, yet expected to show that change and not the later
  // replacement. That holds only if write_file writes into the same file while copy_sample puts a
  // new file under the name.
  int open_copy = ::open(copy.c_str(), O_RDONLY);  // as a tab reading the copy holds it
  ASSERT_GE(open_copy, 0);
  write_file(copy, "%PDF-1.7 changed by the person");
  write_file(shipped, "%PDF-1.7 second");
  EXPECT_EQ(copy_sample(shipped, folder, "Orlenzo"), copy);
  EXPECT_EQ(read_file(copy), "%PDF-1.7 second");
  char held[64] = {};
  ssize_t n = pread(open_copy, held, sizeof held - 1, 0);
  ::close(open_copy);
  // A failed pread returns -1, which would turn into a huge length as size_t; max makes it an
  // empty string and an ordinary mismatch.
  EXPECT_EQ(std::string(held, size_t(std::max<ssize_t>(n, 0))), "%PDF-1.7 changed by the person");
  EXPECT_EQ(read_file(shipped), "%PDF-1.7 second");

  // The slash in the name would split the path, so a space is expected in its place.
  EXPECT_EQ(copy_sample(shipped, folder, "Acme/Docs"), folder / "Welcome to Acme Docs.pdf");
  try {
    copy_sample(dir / "ui" / "missing.pdf", folder, "Orlenzo");
    ADD_FAILURE() << "a missing tour was copied";
  } catch (const UserError& e) {
    EXPECT_STREQ(e.what(), "The sample document is missing from this copy of the app.");
  }
}

}  // namespace
}  // namespace oz
