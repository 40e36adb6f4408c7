// The tray written as a PDF, read back by Poppler and qpdf: page sizes, JPEG pictures kept as
// JPEG (grey when cleaned), names that never replace an earlier scan, and the failures.
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "base/errors.h"
#include "scan/tray/scan_pdf.h"
#include "tests/scan/tray_fixtures.h"
#include "tools/child_process.h"
#include "tools/finders.h"

namespace oz::scan {
namespace {

namespace fs = std::filesystem;

// Writes pages from a tray of generated pictures as PDFs and checks the files with outside
// programs, so the writer isn't judged by its own reading. A program's printed output is cut down
// by regular expressions to short strings, such as a page size or a picture's colour and encoding,
// which the tests compare as text. The output folder starts empty for each test, so its contents
// show whether a scan was replaced or a failure left something behind.
std::string run(const std::string& program, std::vector<std::string> args) {
  auto found = find_program({program});
  if (!found) throw std::runtime_error(program + " is missing");
  args.insert(args.begin(), found->string());
  return run_program(args, 60).out;
}

// "w x h" of each page as pdfinfo reads them.
std::vector<std::string> page_sizes(const fs::path& pdf) {
  // Without a page range pdfinfo prints the size of the first page only; the high last page takes
  // in every page of these files.
  std::string info = run("pdfinfo", {"-f", "1", "-l", "999", pdf.string()});
  std::vector<std::string> sizes;
  std::regex line(R"(Page +\d+ size: +([\d.]+ x [\d.]+) pts)");
  for (std::sregex_iterator it(info.begin(), info.end(), line), end; it != end; ++it) sizes.push_back((*it)[1]);
  return sizes;
}

// Each picture's colour and encoding as pdfimages lists them ("rgb jpeg", "gray jpeg").
std::vector<std::string> picture_kinds(const fs::path& pdf) {
  std::string list = run("pdfimages", {"-list", pdf.string()});
  std::vector<std::string> kinds;
  // Captures the colour and encoding columns. The header lines don't start with numbers and masks
  // aren't of type "image", so neither adds an entry.
  std::regex row(R"(^\s*\d+\s+\d+\s+image\s+\d+\s+\d+\s+(\w+)\s+\d+\s+\d+\s+(\w+))");
  std::istringstream lines(list);
  for (std::string l; std::getline(lines, l);) {
    std::smatch m;
    if (std::regex_search(l, m, row)) kinds.push_back(m[1].str() + " " + m[2].str());
  }
  return kinds;
}

class ScanPdf : public ::testing::Test {
 protected:
  // One wide JPEG, one upright JPEG of a sheet lying on a table and one wide PNG: between them
  // they cover both orientations and both file kinds.
  ScanPdf() {
    test::write_picture(dir / "wide.jpg", 1600, 1200);
    test::sheet_on_table(1200, 1600, 200, 240, 1000, 1400).jpegsave((dir / "sheet.jpg").c_str());
    test::write_picture(dir / "strip.png", 2000, 1000);
    fs::create_directory(out);
  }
  PageCopy page(const std::string& name, int rot = 0) { return {name, dir / name, rot}; }
  // Always overwrites "folder", so a test that needs another folder has to call make_scan_pdf
  // itself.
  Record make(const std::vector<PageCopy>& pages, Record options) {
    options["folder"] = out.string();
    return make_scan_pdf(pages, options);
  }
  test::TempDir dir{"scanpdf"};
  fs::path out = dir / "out";
};

TEST_F(ScanPdf, PagesReadBackWithTheirSizesAndJpegPictures) {
  Record made = make({page("wide.jpg"), page("sheet.jpg"), page("wide.jpg", 90)}, {{"clean", false}, {"paper", "a4"}});
  fs::path pdf = made["path"].get<std::string>();
  EXPECT_EQ(made["pages"], 3);
  EXPECT_EQ(made["status"], "Saved 3 pages as " + pdf.filename().string() + ".");
  EXPECT_TRUE(std::regex_match(pdf.filename().string(), std::regex(R"(Scan \d{4}-\d\d-\d\d \d\d\.\d\d\.pdf)")));
  // A4 takes the direction of the picture after its turn: 1600 x 1200 gives a wide page, 1200 x
  // 1600 an upright one, and 1600 x 1200 turned by 90 an upright one again.
  EXPECT_EQ(page_sizes(pdf), (std::vector<std::string>{"841.89 x 595.28", "595.28 x 841.89", "595.28 x 841.89"}));
  EXPECT_EQ(picture_kinds(pdf), (std::vector<std::string>{"rgb jpeg", "rgb jpeg", "rgb jpeg"}));
  EXPECT_NE(run("qpdf", {"--check", pdf.string()}).find("No syntax or stream encoding errors"), std::string::npos);
  EXPECT_FALSE(fs::exists(pdf.string() + ".tmp"));

  // "clean" isn't given here and the picture comes out grey, so cleaning is the default.
  Record cleaned = make({page("sheet.jpg")}, {{"paper", "letter"}});
  fs::path second = cleaned["path"].get<std::string>();
  // Both scans are normally made within the same minute, so the name alone wouldn't keep them
  // apart.
  EXPECT_NE(second, pdf);
  EXPECT_EQ(cleaned["status"], "Saved 1 page as " + second.filename().string() + ".");
  EXPECT_EQ(page_sizes(second), (std::vector<std::string>{"612 x 792"}));
  EXPECT_EQ(picture_kinds(second), (std::vector<std::string>{"gray jpeg"}));

  Record own = make({page("strip.png")}, {{"clean", false}, {"paper", "image"}});
  // With paper "image" the page takes the picture's shape: 2000 x 1000 pixels become 720 x 360
  // points, 0.36 points a pixel.
  EXPECT_EQ(page_sizes(own["path"].get<std::string>()), (std::vector<std::string>{"720 x 360"}));
}

TEST_F(ScanPdf, ScansMadeAtOnceInOneMinuteAreAllKept) {
  // Sized before the threads start: each one writes to its own element, so the vector must not
  // grow meanwhile.
  std::vector<Record> made(3);
  std::vector<std::thread> at_once;
  for (Record& answer : made)
    at_once.emplace_back([&] { answer = make({page("strip.png")}, {{"clean", false}, {"paper", "a4"}}); });
  for (auto& t : at_once) t.join();
  std::set<std::string> names;
  for (const Record& answer : made) names.insert(answer["name"].get<std::string>());
  EXPECT_EQ(names.size(), 3u);
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(out)) {
    ++files;
    EXPECT_EQ(entry.path().extension(), ".pdf");
    // One page size must come back from each file; a file cut short or still empty would give
    // none.
    EXPECT_EQ(page_sizes(entry.path()).size(), 1u) << entry.path() << " was replaced or left half-written";
  }
  EXPECT_EQ(files, 3u);
  // The names when the minute didn't change meanwhile: the first, " (2)", " (3)".
  std::string stem = made[0]["name"].get<std::string>().substr(0, 21);
  // The stem is the 21 characters of "Scan YYYY-MM-DD HH.MM". If the minute changed between the
  // threads, the numbering starts afresh under another stem, so the exact names are checked only
  // when all three share one.
  if (std::all_of(made.begin(), made.end(), [&](const Record& r) { return r["name"].get<std::string>().rfind(stem, 0) == 0; })) {
    EXPECT_TRUE(names.count(stem + ".pdf"));
    EXPECT_TRUE(names.count(stem + " (2).pdf"));
    EXPECT_TRUE(names.count(stem + " (3).pdf"));
  }
}

TEST_F(ScanPdf, FailuresLeaveNoFile) {
  struct Case {
    const char* what;
    std::vector<PageCopy> pages;
    Record options;
    const char* sentence;
  };
  for (const Case& c : {Case{"no pages", {}, Record::object(), NO_PAGES},
                        Case{"a folder gone", {page("wide.jpg")}, {{"folder", (dir / "gone").string()}}, FOLDER_GONE}}) {
    try {
      // Called directly, since make() would replace the missing folder with a good one.
      make_scan_pdf(c.pages, c.options.is_null() ? Record::object() : c.options);
      // Reached only when nothing was thrown; without it a call that succeeds would pass
      // unnoticed.
      ADD_FAILURE() << c.what;
    } catch (const UserError& e) {
      EXPECT_STREQ(e.what(), c.sentence) << c.what;
    }
  }
  test::write_bytes(dir / "broken.jpg", "not a picture");
  // The broken picture comes second, so the failure strikes after a page that could be read.
  EXPECT_ANY_THROW(make({page("wide.jpg"), page("broken.jpg")}, {{"clean", false}}));
  EXPECT_TRUE(fs::is_empty(out)) << "a page that can't be read leaves nothing behind";

  // The final name can't be written (its .tmp is taken by a folder): nothing stays under it.
  std::string name = scan_pdf_name(std::time(nullptr)), next = scan_pdf_name(std::time(nullptr) + 60);
  // The folder has another inside it, so it can be neither opened as a file nor removed as an
  // empty folder. The next minute's name is blocked too, in case the clock moves on before the PDF
  // is made.
  fs::create_directories(out / (name + ".tmp") / "x");
  fs::create_directories(out / (next + ".tmp") / "x");
  EXPECT_ANY_THROW(make({page("strip.png")}, {{"clean", false}}));
  EXPECT_FALSE(fs::exists(out / name));
  EXPECT_FALSE(fs::exists(out / next));
}

}  // namespace
}  // namespace oz::scan
