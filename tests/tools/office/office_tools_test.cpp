// Office files to PDF and back with the real LibreOffice; PDFs to workbooks made here.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>

#include "tests/document/tables/producer_pdfs.h"
#include "tests/support/fixture_cache.h"
#include "tests/support/pdf_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/convert_fixtures.h"
#include "tests/tools/outdir_option.h"
#include "tests/tools/pdf_picture/tool_fixtures.h"
#include "tests/tools/tool_fixtures.h"
#include "tools/child_process.h"
#include "tools/convert/convert.h"
#include "tools/convert/libreoffice.h"
#include "tools/convert/zip_xml.h"
#include "tools/finders.h"
#include "tools/office/office_tools.h"

namespace oz {
namespace {

namespace fs = std::filesystem;

using test::outdir;

// A letter written as plain text, and the same letter as LibreOffice's .docx.
struct Letter {
  // The order of these members matters: txt is built from dir, so dir has to come first. docx
  // stays empty until the constructor has written the text it is converted from.
  test::TempDir dir{"office"};
  fs::path txt = dir / "letter.txt";
  fs::path docx;
  Letter() {
    test::write_bytes(txt, "Quarterly lantern report\n\nThe harbour lanterns were polished in March.\n");
    fs::create_directories(dir / "made");
    // The .docx goes into "made", apart from the "out" folder the tests write to, so it can't
    // clash with their results.
    docx = test::libreoffice_convert(txt, "docx:MS Word 2007 XML", dir / "made");
  }
};

TEST(OfficeToPdf, DocxAndTextBecomePdfsThatAnotherReaderReads) {
  if (!find_soffice()) GTEST_SKIP() << "LibreOffice is not installed";
  Letter letter;
  test::Lines lines;
  fs::path notes = letter.dir / "notes.txt";
  test::write_bytes(notes, "The harbour lanterns need new wicks.\n");
  // skipped.pdf is never written and isn't an Office file; it must be passed over without a result
  // or a line.
  Paths made = office_to_pdf({letter.docx, letter.txt, notes, letter.dir / "skipped.pdf"}, outdir(letter.dir / "out"),
                             lines.sink());
  // The same stem twice: the second result gets the number.
  ASSERT_EQ(made.size(), 3u) << lines.joined();
  // The lines don't follow the input order: letter.txt was given second but comes last, after
  // notes.txt, because letter.docx already claims the name letter.pdf.
  EXPECT_EQ(lines.lines, (std::vector<std::string>{"letter.docx -> letter.pdf", "notes.txt -> notes.pdf",
                                                   "letter.txt -> letter (1).pdf"}));
  for (const auto& pdf : made) EXPECT_NE(test::pdf_words(pdf).find("harbour lanterns"), std::string::npos);
}

TEST(OfficeToPdf, AFailingLibreOfficeIsAFailedLineAndLeavesNothing) {
  // No skip for a missing LibreOffice here: a script named soffice stands in for it.
  test::TempDir dir("fake");
  fs::create_directories(dir / "bin");
  test::TempDir out("out");
  // 300 letters and "tail" make 304 characters. The expected detail drops the first 104 and so is
  // the last 200, where a program's final error stands. It also shows that the error stream wins
  // over the "converting..." on standard output.
  std::string long_error(300, 'x');
  struct Case {
    std::string script, expected_detail;
  } cases[] = {
      {"echo 'converting...'; echo '" + long_error + "tail' >&2; exit 1\n", long_error.substr(104) + "tail"},
      {"echo 'no export filter'; exit 0\n", "no export filter"},  // exit 0, no file: its own words
  };
  test::write_bytes(dir / "a.docx", "not really a document");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    // Each case writes its script over the one before, so both runs find their soffice at the same
    // path.
    test::write_script(dir / "bin" / "soffice", c.script);
    test::OnPath on_path(dir / "bin");
    test::Lines lines;
    Paths made = office_to_pdf({dir / "a.docx"}, outdir(out.path()), lines.sink());
    EXPECT_TRUE(made.empty());
    ASSERT_EQ(lines.lines.size(), 1u);
    EXPECT_EQ(lines.lines[0], "FAILED a.docx: " + c.expected_detail);
    EXPECT_TRUE(test::names_in(out.path()).empty());
  }
}

TEST(OfficeToPdf, FilesOneLibreOfficeStartLeftOutGetTheirOwnRunAndLine) {
  test::TempDir dir("batch");
  fs::create_directories(dir / "bin");
  // Converts only files named good*, and says so about the others.
  test::write_script(dir / "bin" / "soffice",
                     "while [ $# -gt 0 ]; do\n"
                     "  case \"$1\" in --outdir) shift; out=\"$1\";; */good*) n=$(basename \"$1\"); echo pdf > \"$out/${n%.*}.pdf\";;\n"
                     "  /*) echo \"cannot load $(basename \"$1\")\" >&2;; esac; shift\n"
                     "done\n");
  test::OnPath on_path(dir / "bin");
  for (const char* name : {"good1.docx", "bad.docx", "good2.odt"}) test::write_bytes(dir / name, "x");
  test::Lines lines;
  Paths made = office_to_pdf({dir / "good1.docx", dir / "bad.docx", dir / "good2.odt"}, outdir(dir / "out"), lines.sink());
  EXPECT_EQ(made.size(), 2u);
  // bad.docx sits between two good files and its line does too: the lines keep the input order,
  // and a failure in the middle doesn't cost good2.odt its result.
  EXPECT_EQ(lines.lines, (std::vector<std::string>{"good1.docx -> good1.pdf", "FAILED bad.docx: cannot load bad.docx",
                                                   "good2.odt -> good2.pdf"}));
}

// A wide table converted by the task is laid out as it is when opened: landscape pages, its
// headings whole, every word on the page.
TEST(OfficeToPdf, AWideCsvIsLaidOutAsWhenOpened) {
  test::TempDir dir("wide");
  std::string csv;
  // Row 0 holds the headings Column01 to Column30; every other cell is row * 1000 + column, so row
  // 2, column 3 is 2003 and no two cells are alike.
  for (int r = 0; r < 40; ++r) {
    for (int col = 1; col <= 30; ++col)
      csv += (col > 1 ? "," : "") + (r ? std::to_string(r * 1000 + col) : "Column" + std::string(col < 10 ? "0" : "") +
                                                                           std::to_string(col));
    csv += "\n";
  }
  test::write_bytes(dir / "wide.csv", csv);
  test::Lines lines;
  Paths made = office_to_pdf({dir / "wide.csv"}, outdir(dir / "out"), lines.sink());
  ASSERT_EQ(made.size(), 1u) << lines.joined();
  EXPECT_EQ(lines.lines, std::vector<std::string>{"wide.csv -> wide.pdf"});
  // The same file goes through to_pdf, the way taken on opening, as the measure for the task's
  // page count.
  PdfCopyInfo opened = to_pdf(dir / "wide.csv", dir / "cache");
  EXPECT_EQ(test::pdf_pages(made[0]), test::pdf_pages(opened.pdf));
  auto [w, h] = test::pdf_page_size(made[0]);
  EXPECT_GT(w, h);
  std::vector<test::PlacedWord> words = test::pdf_placed_words(made[0]);
  // A heading counts only as one exact word, so one that is cut short or split in two is not
  // found.
  for (int col = 1; col <= 30; ++col) {
    std::string heading = "Column" + std::string(col < 10 ? "0" : "") + std::to_string(col);
    EXPECT_TRUE(std::any_of(words.begin(), words.end(), [&](const auto& word) { return word.text == heading; }))
        << heading << " whole";
  }
  for (const auto& word : words) EXPECT_TRUE(word.inside_page()) << word.text;
}

// An Office file is a zip of XML parts. This looks for the words in the raw XML of each part whose
// name starts with the prefix, so "ppt/slides/" covers all slides. Pass a single word: a phrase
// may be split by tags between its words and would then be missed.
bool part_mentions(const fs::path& file, const std::string& part_prefix, const std::string& words) {
  ArchivePtr zip = open_zip(file);
  for (const auto& name : part_names(zip.get()))
    if (name.rfind(part_prefix, 0) == 0 && read_part(zip.get(), name).find(words) != std::string::npos) return true;
  return false;
}

TEST(PdfToOffice, WordAndPowerPointFilesHoldThePdfsWords) {
  if (!find_soffice()) GTEST_SKIP() << "LibreOffice is not installed";
  Letter letter;
  // The PDF is named letter.pdf after the text file, and the expected result names take their stem
  // from it.
  fs::path pdf = test::libreoffice_convert(letter.txt, "pdf", letter.dir / "made");
  struct Case {
    const char* format;
    const char* name;
    const char* part;
  } cases[] = {{"Word (.docx)", "letter.docx", "word/document.xml"}, {"PowerPoint (.pptx)", "letter.pptx", "ppt/slides/"}};
  for (const auto& c : cases) {
    test::Lines lines;
    Record options = outdir(letter.dir / "out");
    options["format"] = c.format;
    Paths made = pdf_to_office({pdf}, options, lines.sink());
    ASSERT_EQ(made.size(), 1u) << lines.joined();
    EXPECT_EQ(made[0].filename(), c.name);
    EXPECT_TRUE(part_mentions(made[0], c.part, "lanterns")) << c.format;
  }
}

// The blank line at the start begins a new paragraph in TeX, which keeps this long sentence apart
// from the short phrase the test looks for.
constexpr const char* kFullLine =
    "\n\nEvery evening the crew walked along the old stone wall and counted the boats that came back before dark with "
    "their catch.";

// Where the first word of each page's line lies, by Poppler.
std::vector<test::PlacedWord> first_words(const fs::path& pdf, const char* const (&lines)[3]) {
  // Looks on page k (from 0) for the first word of line k, for instance "Lanterns" on page 0, by
  // exact match. A word that isn't found is left out, so the result gets shorter and its indexes
  // shift: check that the size is 3 before pairing entries.
  std::vector<test::PlacedWord> found;
  std::vector<test::PlacedWord> all = test::pdf_placed_words(pdf);
  for (int page = 0; page < 3; ++page) {
    std::string first = std::string(lines[page]).substr(0, std::string(lines[page]).find(' '));
    auto at = std::find_if(all.begin(), all.end(), [&](const auto& w) { return w.page == page && w.text == first; });
    if (at != all.end()) found.push_back(*at);
  }
  return found;
}

// Three pages of these sizes printed by Ghostscript, each line near the right of its page:
// beyond a portrait page's width on a landscape one.
fs::path ghostscript_pages(const char* const (&lines)[3], const std::vector<std::pair<int, int>>& sizes) {
  // The text goes between PostScript parentheses as it is, so lines must not hold backslashes or
  // unmatched parentheses.
  std::string ps = "%!PS\n";
  for (int k = 0; k < 3; ++k) {
    auto [w, h] = sizes[size_t(k)];
    // Text starts 300 points from the right edge and 60 points lower on each page. On an 842 by
    // 595 page that is x = 542 and y = 495, 435 and 375; from 542 the line runs past 595, the
    // width of a portrait page.
    ps += "<</PageSize [" + std::to_string(w) + " " + std::to_string(h) + "]>> setpagedevice\n"
          "/Helvetica findfont 14 scalefont setfont\n" + std::to_string(w - 300) + " " + std::to_string(h - 100 - 60 * k) +
          " moveto (" + lines[k] + ".) show showpage\n";
  }
  return test::cached_fixture("gs", ps, ".pdf", [&](const fs::path& work) {
    test::write_bytes(work / "pages.ps", ps);
    auto result = run_program({"/usr/bin/gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite",
                               "-sOutputFile=" + (work / "gs.pdf").string(), (work / "pages.ps").string()},
                              120);
    // EXPECT and not ASSERT: a failing ASSERT returns without a value, which doesn't compile in a
    // function that has to return a path.
    EXPECT_EQ(result.exit_code, 0) << result.err;
    return work / "gs.pdf";
  });
}

// Each page of the PDF on a page of its own in the Word file, in order: LibreOffice opens it
// back with the PDF's page count and each page's words on their page, where the PDF has them.
TEST(PdfToOffice, WordFilesKeepEachPageOfThePdfOnItsOwnPage) {
  if (!find_soffice()) GTEST_SKIP() << "LibreOffice is not installed";
  // No phrase occurs on more than one page, so finding it tells which page the text landed on.
  const char* words[] = {"Lanterns were polished", "The pier was mended", "Tide tables for April"};
  struct Case {
    const char* producer;
    fs::path pdf;
  } cases[] = {
      {"LibreOffice", test::writer_pdf(std::string("<h1>Memo one</h1><p>") + words[0] + "</p>"
                                       "<h1 style=\"page-break-before: always\">Memo two</h1><p>" + words[1] + "</p>"
                                       "<h1 style=\"page-break-before: always\">Memo three</h1><p>" + words[2] + "</p>")},
      // Lines as wide as the page, in fonts the Word file can't carry.
      {"pdfTeX", test::pdflatex_pdf({std::string("\\section*{Memo one}\n") + words[0] + "." + kFullLine,
                                     std::string("\\section*{Memo two}\n") + words[1] + "." + kFullLine,
                                     std::string("\\section*{Memo three}\n") + words[2] + "." + kFullLine})},
      {"Ghostscript, landscape", ghostscript_pages(words, {{842, 595}, {842, 595}, {842, 595}})},
      {"Ghostscript, mixed", ghostscript_pages(words, {{595, 842}, {842, 595}, {595, 842}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.producer);
    ASSERT_EQ(test::pdf_pages(c.pdf), 3);
    test::TempDir dir("word");
    // Every producer's PDF gets the same name, so each case runs under the same conditions in its
    // own folder.
    fs::copy_file(c.pdf, dir / "memo.pdf");
    Record options = outdir(dir / "out");
    options["format"] = "Word (.docx)";
    test::Lines lines;
    Paths made = pdf_to_office({dir / "memo.pdf"}, options, lines.sink());
    ASSERT_EQ(made.size(), 1u) << lines.joined();
    test::OfficeProfile profile;  // a warm one: a new profile costs LibreOffice seconds to set up
    // The way back: the new Word file is printed to PDF so that its pages can be measured.
    // find_soffice() may be dereferenced here only because the test was skipped at the top when it
    // found nothing.
    run_soffice(*find_soffice(), profile.folder(), {"--convert-to", "pdf", "--outdir", dir.path().string(), made[0].string()},
                dir.path(), 600);
    fs::path back = dir / "memo.pdf";
    ASSERT_EQ(test::pdf_pages(back), 3);
    // Sizes are compared page by page, in points. The mixed case goes portrait, landscape,
    // portrait, so one page size for the whole Word file would fail on some page.
    for (int page = 0; page < 3; ++page) {
      auto [width, height] = test::pdf_page_size(back, page);
      auto [printed_width, printed_height] = test::pdf_page_size(c.pdf, page);
      EXPECT_NEAR(width, printed_width, 1) << "page " << page + 1;
      EXPECT_NEAR(height, printed_height, 1) << "page " << page + 1;
    }
    // pdftotext counts pages from 1, while words counts from 0, hence page - 1 below.
    for (int page = 1; page <= 3; ++page) {
      std::string text = test::output_of({"/usr/bin/pdftotext", "-f", std::to_string(page), "-l", std::to_string(page),
                                          back.string(), "-"});
      // Frames may wrap their line where the PDF didn't.
      text = std::regex_replace(text, std::regex("\\s+"), " ");
      // Both directions are checked: on page 2 words[1] must be there, and words[0] and words[2]
      // must not, so text that slips to a neighbouring page is caught.
      for (int other = 0; other < 3; ++other)
        EXPECT_EQ(text.find(words[other]) != std::string::npos, other == page - 1) << "page " << page << ":\n" << text;
      // No word cut off at the end of its line.
      std::string printed = test::output_of({"/usr/bin/pdftotext", "-f", std::to_string(page), "-l", std::to_string(page),
                                             c.pdf.string(), "-"});
      std::istringstream in(printed);
      for (std::string word; in >> word;) {
        // A single character would turn up inside some other word almost anywhere, so looking for
        // it would prove nothing.
        if (word.size() > 1) {
          EXPECT_NE(text.find(word), std::string::npos) << word << " on page " << page << ":\n" << text;
        }
      }
    }
    std::vector<test::PlacedWord> printed = first_words(c.pdf, words), reopened = first_words(back, words);
    // Both lists must be complete before they are compared by index, or the positions of different
    // words would be paired.
    ASSERT_EQ(printed.size(), 3u);
    ASSERT_EQ(reopened.size(), 3u);
    for (size_t k = 0; k < 3; ++k) {
      // Another font may stand in, so the line may sit a little higher or lower.
      EXPECT_NEAR(reopened[k].x0, printed[k].x0, 2.0) << words[k];
      EXPECT_NEAR(reopened[k].y0, printed[k].y0, 4.0) << words[k];
    }
  }
}

TEST(PdfToExcel, WithoutTablesTheLinesMakeOneSheetAndBadPdfsAreFailedLines) {
  if (!find_soffice()) GTEST_SKIP() << "LibreOffice is not installed";
  Letter letter;
  fs::path pdf = test::libreoffice_convert(letter.txt, "pdf", letter.dir / "made");
  // Two ways to be unreadable: a PDF that asks for a password, and one with a PDF header but no
  // pages behind it.
  test::write_bytes(letter.dir / "locked.pdf", test::protected_pdf("secret"));
  test::write_bytes(letter.dir / "broken.pdf", "%PDF-1.7\nnothing here");
  Record options = outdir(letter.dir / "out");
  options["format"] = "Excel (.xlsx)";
  test::Lines lines;
  Paths made = pdf_to_office({pdf, letter.dir / "locked.pdf", letter.dir / "broken.pdf"}, options, lines.sink());
  ASSERT_EQ(made.size(), 1u) << lines.joined();
  // Without a table, each line of text becomes a row of the sheet named "Lines"; the blank line in
  // the letter leaves no empty row.
  EXPECT_EQ(test::output_of({"/usr/bin/xlsx2csv", "-n", "Lines", made[0].string()}),
            "Quarterly lantern report\nThe harbour lanterns were polished in March.\n");
  EXPECT_EQ(lines.lines[1].rfind("FAILED locked.pdf: ", 0), 0u) << lines.joined();
  EXPECT_EQ(lines.lines[2].rfind("FAILED broken.pdf: ", 0), 0u) << lines.joined();
  // The failed PDFs must leave no half-made workbook beside the good one.
  EXPECT_EQ(test::names_in(letter.dir / "out"), std::vector<std::string>{"letter.xlsx"});
}

// Enabled once the table finder is in.
TEST(PdfToExcel, EachTableOfTheFinderBecomesASheet) {
  if (!find_soffice()) GTEST_SKIP() << "LibreOffice is not installed";
  test::TempDir dir("tables");
  // "Stock" stands outside the table and must stay out of its sheet. The last two amounts try a
  // thousands comma and a minus sign.
  test::write_bytes(dir / "grid.html",
                    "<html><body><p>Stock</p><table border=1 cellpadding=4>"
                    "<tr><td>Item</td><td>Count</td></tr><tr><td>Lantern</td><td>12</td></tr>"
                    "<tr><td>Rope</td><td>7</td></tr><tr><td>Oil</td><td>1,200.50</td></tr>"
                    "<tr><td>Wick</td><td>-0.75</td></tr></table></body></html>");
  fs::path pdf = test::libreoffice_convert(dir / "grid.html", "pdf:writer_pdf_Export", dir.path());
  Record options = outdir(dir / "out");
  options["format"] = "Excel (.xlsx)";
  Paths made = pdf_to_office({pdf}, options, [](const std::string&) {});
  ASSERT_EQ(made.size(), 1u);
  // The printed 1,200.50 comes back as 1200.5: the comma only groups digits and is not part of the
  // value.
  EXPECT_EQ(test::output_of({"/usr/bin/xlsx2csv", "-n", "Table 1", made[0].string()}),
            "Item,Count\nLantern,12\nRope,7\nOil,1200.5\nWick,-0.75\n");
  // The amounts are numbers that show as printed, not text.
  std::string sheet = test::output_of({"/usr/bin/unzip", "-p", made[0].string(), "xl/worksheets/sheet1.xml"});
  // The heading is row 1, so Oil is in row 4 and Wick in row 5. A cell stored as text carries a t
  // attribute, which this pattern leaves no room for, so only a true number matches.
  EXPECT_TRUE(std::regex_search(sheet, std::regex(R"(<c r="B4" s="\d+"><v>1200.5</v></c>)"))) << sheet;
  EXPECT_TRUE(std::regex_search(sheet, std::regex(R"(<c r="B5" s="\d+"><v>-0.75</v></c>)"))) << sheet;
  std::string styles = test::output_of({"/usr/bin/unzip", "-p", made[0].string(), "xl/styles.xml"});
  // This is the number format that shows the stored 1200.5 as 1,200.50 again.
  EXPECT_NE(styles.find("formatCode=\"#,##0.00\""), std::string::npos) << styles;
}

// No skip here, as nothing in this test needs LibreOffice; the other workbook tests use it only to
// make their PDFs.
TEST(PdfToExcel, AScanWithoutWordsIsAFailedLineSayingHowToReadItFirst) {
  test::TempDir dir("scan");
  // The page is a picture and nothing else, so the PDF has no text to take rows from.
  test::write_photo(dir / "page.jpg", 600, 800);
  test::output_of({"/usr/bin/img2pdf", "-o", (dir / "scan.pdf").string(), (dir / "page.jpg").string()});
  Record options = outdir(dir / "out");
  options["format"] = "Excel (.xlsx)";
  test::Lines lines;
  EXPECT_TRUE(pdf_to_office({dir / "scan.pdf"}, options, lines.sink()).empty());
  EXPECT_EQ(lines.joined(),
            "FAILED scan.pdf: No text was found to put in a workbook - read it with Pull text from a scan first.\n");
  // The output folder may be absent or empty; both mean that no workbook was left.
  EXPECT_TRUE(!fs::exists(dir / "out") || fs::is_empty(dir / "out"));
}

}  // namespace
}  // namespace oz
