// Page texts, picture pages, page pictures and text read with Tesseract, on documents made by
// the producers people use (pdfTeX, LibreOffice Calc, img2pdf from a rendered page).
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "ai/docprep/doc_prep.h"
#include "base/errors.h"
#include "base/files.h"
#include "document/model/pdf_model.h"
#include "document/mupdf/mu_context.h"
#include "document/text/plain_text.h"
#include "app/compose.h"
#include "shell/bridge/bridge.h"
#include "tests/document/tables/producer_pdfs.h"
#include "tests/support/temp_dir.h"
#include "tools/child_process.h"

namespace oz::test {
namespace {

namespace fs = std::filesystem;

// Several tests look for "payment of 120.50 reached us on time" in what comes back, so that run of
// words has to stay unbroken here.
const char* kProse =
    "Dear Ms Example,\n\nthank you for your letter of 3 March. We have looked at your account again and "
    "found that the payment of 120.50 reached us on time. The reminder was sent in error, and no fee "
    "will be charged. Please keep this letter with your papers.\n\nYours sincerely,\n\nThe Water Office";

// Line breaks inside the text survive the first pass, which squeezes spaces and tabs alone. The
// second trims the ends, so a program's output "1568\n" compares equal to "1568".
std::string collapse(std::string text) {
  text = std::regex_replace(text, std::regex("[ \t]+"), " ");
  return std::regex_replace(text, std::regex("^\\s+|\\s+$"), "");
}

// The first page of a PDF rendered as a photo would be, then made a PDF again with img2pdf.
// `turn` (vips: "d90", "d180", "d270") turns the picture as a page fed sideways or upside down.
fs::path scan_of(const fs::path& pdf, const fs::path& folder, const std::string& turn = "") {
  PdfModel model(pdf);
  // PDF measures in points, 72 to the inch, so 200 / 72.0 gives 200 dots per inch. Written as 200
  // / 72 it would be integer division and yield 2.
  write_bytes(folder / "scan.jpg", model.render_jpeg(0, 200 / 72.0, 85));
  if (!turn.empty()) {
    ProgramResult turned = run_program({"/usr/bin/vips", "rot", (folder / "scan.jpg").string(),
                                        (folder / "turned.jpg").string(), turn}, 60);
    // Thrown rather than asserted: GoogleTest's fatal assertions need a function returning void,
    // and this one returns a path.
    if (turned.exit_code != 0) throw std::runtime_error("vips: " + turned.err);
    // The turned picture takes over the first one's name, so the img2pdf step is the same with or
    // without a turn.
    fs::rename(folder / "turned.jpg", folder / "scan.jpg");
  }
  fs::path out = folder / "scan.pdf";
  ProgramResult made = run_program({"/usr/bin/img2pdf", (folder / "scan.jpg").string(), "-o", out.string()}, 60);
  if (made.exit_code != 0) throw std::runtime_error("img2pdf: " + made.err);
  return out;
}

// GoogleTest builds a new fixture object for each test, which thus starts with its own folder and
// a bridge without a document. The bridge is declared after the folder, so it is destroyed first,
// while the folder still exists.
class PrepPages : public ::testing::Test {
 protected:
  // Without this, text read in an earlier test could answer a later one and upset its count of
  // Tesseract runs.
  void SetUp() override { ai::clear_prep_caches(); }

  // A failed assertion in here ends this helper and marks the test failed, but the test body still
  // goes on after the call.
  void open(const fs::path& file) {
    Record opened = bridge->tab_call(nullptr, "open_file", Record::array({file.string()}));
    ASSERT_FALSE(opened.contains("error")) << opened.dump();
  }
  Record call(const std::string& name, Record args) { return bridge->tab_call(nullptr, name, args); }

  TempDir dir{"prep"};
  std::unique_ptr<Bridge> bridge = make_bridge();
};

TEST_F(PrepPages, ProseIsMuPdfsPlainText) {
  fs::path pdf = pdflatex_pdf({kProse});
  open(pdf);
  ai::PageTexts read = ai::document_texts(*bridge);
  ASSERT_EQ(read.texts.size(), 1u);
  PdfModel model(pdf);
  // The expected text is read straight through MuPDF, past the bridge, so the two may differ in
  // spacing but in no word.
  EXPECT_EQ(read.texts[0], collapse(page_plain_text(model.page(0).get())));
  EXPECT_NE(read.texts[0].find("payment of 120.50 reached us on time"), std::string::npos) << read.texts[0];
  EXPECT_EQ(read.name, pdf.filename().string());
  // The set is filled as a side effect of document_texts, so it says something only after that
  // call.
  EXPECT_TRUE(bridge->tab().garbled_pages.empty());
}

TEST_F(PrepPages, CalcTableBecomesMarkdownWhereItStood) {
  auto cell = [](const std::string& t) { return SheetCell{t}; };
  // The amounts cover a thousands separator, a minus sign and a value below one, and the notes a
  // pipe and an empty cell. The total is the true sum: 1250.5 - 75.25 + 1234567.8 + 0.5 =
  // 1235743.55.
  Sheet sheet{"Ledger",
              {{cell("Item"), cell("Amount"), cell("Note")},
               {cell("Rent"), {"", 1250.5, true}, cell("paid")},
               {cell("Power"), {"", -75.25, true}, cell("a|b")},
               {cell("Water"), {"", 1234567.8, true}, cell("due in May")},
               {cell("Phone"), {"", 0.5, true}, cell("")},
               {cell("Total"), {"", 1235743.55, true}, cell("checked")}}};
  open(calc_pdf(sheet));
  std::string text = ai::document_texts(*bridge).texts.at(0);
  // A pipe inside a cell would end it in Markdown, so "a|b" is expected as "a/b". The empty note
  // keeps its column as "| |".
  const std::string table =
      "| Item | Amount | Note |\n|---|---|---|\n| Rent | 1,250.50 | paid |\n| Power | -75.25 | a/b |\n"
      "| Water | 1,234,567.80 | due in May |\n| Phone | 0.50 | |\n| Total | 1,235,743.55 | checked |";
  // Calc writes its page header and footer first; they stay outside the table.
  EXPECT_EQ(text, "Ledger\nPage 1\n" + table);
}

TEST_F(PrepPages, FindsPicturePagesAndJunkFontPages) {
  fs::path prose = pdflatex_pdf({kProse});
  // Words of a font without Unicode mapping come out as marks inside words.
  fs::path junk = pdflatex_pdf({"H+ll\\# w+rld\\# a+bc d\\#ef g+hi j\\#kl m+no p\\#qr s+tu v\\#wx"});
  fs::path mixed = dir / "mixed.pdf";
  // qpdf joins the files in the order given: page 0 is the scan, page 1 the junk text, page 2 the
  // prose.
  ProgramResult joined = run_program({"/usr/bin/qpdf", "--empty", "--pages", scan_of(prose, dir.path()).string(),
                                      junk.string(), prose.string(), "--", mixed.string()},
                                     60);
  ASSERT_EQ(joined.exit_code, 0) << joined.err;
  open(mixed);
  ai::PageTexts read = ai::document_texts(*bridge);
  EXPECT_EQ(read.texts[0], "");
  EXPECT_EQ(read.texts[1], "") << "a junk page's text is left out";
  EXPECT_NE(read.texts[2], "");
  EXPECT_EQ(bridge->tab().garbled_pages, std::set<int>{1});
  // Page 0 counts for its image without text, page 1 for its unreadable text. This follows
  // document_texts, which supplies the texts and marks the garbled page.
  EXPECT_EQ(ai::picture_pages(*bridge, read.texts), (std::set<int>{0, 1}));
  // A page with an image and 25 characters of text is no picture page.
  read.texts[0] = std::string(25, 'x');
  EXPECT_EQ(ai::picture_pages(*bridge, read.texts), std::set<int>{1});
}

TEST_F(PrepPages, PagePictureIsAJpegOfTheEdge) {
  open(pdflatex_pdf({kProse}));
  std::string jpeg = ai::page_jpeg(*bridge, 0, 1568);
  // Decoded and measured by other programs.
  fs::path file = dir / "page.b64";
  write_bytes(file, jpeg);
  // page_jpeg returns Base64 text, not raw bytes, so it has to be decoded before any look at the
  // picture.
  ProgramResult decoded = run_program({"/usr/bin/base64", "-d", file.string()}, 10);
  // These three bytes open a JPEG file. The check is fatal because measuring anything else would
  // tell nothing.
  ASSERT_EQ(decoded.out.substr(0, 3), "\xFF\xD8\xFF");
  write_bytes(dir / "page.jpg", decoded.out);
  // The height is asked for because the page is upright, which makes it the longer side.
  ProgramResult size = run_program({"/usr/bin/vipsheader", "-f", "height", (dir / "page.jpg").string()}, 10);
  EXPECT_EQ(collapse(size.out), "1568") << "the longer side is the edge";
  EXPECT_THROW(ai::page_jpeg(*bridge, 5, 1568), ValueError);
}

TEST_F(PrepPages, TesseractReadsAScanTurnedAnyWayUpright) {
  for (const char* turn : {"d90", "d180", "d270"}) {
    SCOPED_TRACE(turn);
    // SetUp runs once for the whole test, so each turn has to clear the caches itself.
    ai::clear_prep_caches();
    TempDir folder{"turned"};
    open(scan_of(pdflatex_pdf({kProse}), folder.path(), turn));
    // Tesseract may break the line inside the sentence searched for, so line breaks become spaces
    // too.
    std::string read = std::regex_replace(ai::ocr_page(*bridge, 0), std::regex("\\s+"), " ");
    EXPECT_NE(read.find("payment of 120.50 reached us on time"), std::string::npos) << read;
  }
}

TEST_F(PrepPages, TesseractReadsAScanOncePerDocumentState) {
  open(scan_of(pdflatex_pdf({kProse}), dir.path()));
  // The counter isn't reset between tests, so the checks compare with its value at the start.
  long runs = ai::prep_counters().ocr_runs;
  std::string read = ai::ocr_page(*bridge, 0);
  EXPECT_NE(read.find("payment of 120.50 reached us on time"), std::string::npos) << read;
  EXPECT_EQ(ai::ocr_page(*bridge, 0), read);
  EXPECT_EQ(ai::prep_counters().ocr_runs, runs + 1) << "the second read is cached";
  // An edit, then undo and another edit: the same undo depth as the first edit, a new state.
  call("page_op", Record::array({"blank", 0}));
  ai::ocr_page(*bridge, 0);
  EXPECT_EQ(ai::prep_counters().ocr_runs, runs + 2);
  call("undo", Record::array());
  // The undo depth is 1 again, as after the first edit. A cache that went by depth would return
  // the earlier reading and leave the count at runs + 2 instead of runs + 3.
  call("page_op", Record::array({"blank", 0}));
  EXPECT_EQ(ai::ocr_page(*bridge, 0), read);
  EXPECT_EQ(ai::prep_counters().ocr_runs, runs + 3);
}

TEST_F(PrepPages, WithoutTesseractSaysWhatToInstall) {
  open(pdflatex_pdf({kProse}));
  // Copied into a string at once, since setenv may make the pointer from getenv invalid.
  std::string path = std::getenv("PATH");
  // PATH now names a folder without programs. The document is made and opened before this, while
  // the usual PATH still holds.
  setenv("PATH", dir.path().c_str(), 1);
  try {
    ai::ocr_page(*bridge, 0);
    // This failure isn't fatal, so the test still reaches the line that puts PATH back for the
    // tests after it.
    ADD_FAILURE() << "no Tesseract, yet it read";
  } catch (const UserError& e) {
    EXPECT_NE(std::string(e.what()).find("needs the free Tesseract add-on"), std::string::npos);
  }
  setenv("PATH", path.c_str(), 1);
}

TEST_F(PrepPages, NoDocumentIsRefused) {
  // No test step has opened a file, so the bridge's tab is empty here.
  EXPECT_THROW(ai::document_texts(*bridge), ValueError);
  EXPECT_THROW(ai::ocr_page(*bridge, 0), ValueError);
}

}  // namespace
}  // namespace oz::test
