// One run of a page for the finder gives exactly what the plain text, the page's words and the
// line reading give each on its own, upright and turned pages alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <tuple>

#include "base/files.h"
#include "document/mupdf/mu_pdf.h"
#include "document/table_finder.h"
#include "document/text/plain_text.h"
#include "tests/document/tables/producer_pdfs.h"
#include "tests/document/text_pdf.h"

namespace oz::test {
namespace {

std::string show_text(double x, double y, const std::string& text) {
  std::ostringstream s;
  s << "BT /F1 10 Tf " << x << " " << y << " Td (" << text << ") Tj ET\n";
  return s.str();
}

// A stroked 3 x 3 grid with a word per cell (a tab inside each), a word left of the page and
// one whose font reads its first letter as the ligature fi.
std::string tabbed_grid_content() {
  std::ostringstream s;
  s << "0.5 w\n";
  for (int k = 0; k <= 3; ++k) s << "60 " << 700 - 20 * k << " m 360 " << 700 - 20 * k << " l S\n";
  for (int k = 0; k <= 3; ++k) s << 60 + 100 * k << " 700 m " << 60 + 100 * k << " 640 l S\n";
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) s << show_text(64 + 100 * c, 686 - 20 * r, "r" + std::to_string(r) + "\\tc" + std::to_string(c));
  s << "1 0 0 RG 2 w 40 600 m 500 600 l S\n" << show_text(-80, 500, "Outside") << show_text(60, 560, "Below the grid");
  s << "BT /F2 10 Tf 60 540 Td (~nal) Tj ET\n";
  return s.str();
}

TextPage grid_page(int rotation) {
  TextPage page{tabbed_grid_content()};
  page.fonts.push_back({"F2", "Helvetica", "", "", "",
                        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Fi def "
                        "1 begincodespacerange <00> <FF> endcodespacerange 2 beginbfrange <20> <7D> <0020> "
                        "<7E> <7E> <FB01> endbfrange endcmap CMapName currentdict /CMap defineresource pop end end"});
  page.rotation = rotation;
  return page;
}

// As the Calc tests print it, so the fixture is shared.
Sheet borderless_sheet() {
  auto text = [](const std::string& t) { return SheetCell{t}; };
  auto amount = [](double a) { return SheetCell{"", a, true}; };
  return {"Borderless",
          {{text("Item"), text("Amount"), text("Note")},
           {text("Rent"), amount(1250.5), text("paid")},
           {text("Power"), amount(-75.25), text("a|b")},
           {text("Water"), amount(1234567.8), text("due in May")},
           {text("Phone"), amount(0.5), text("")},
           {text("Total"), amount(1235743.55), text("checked")}},
          false};
}

// pdfTeX sets ligatures, which the plain text spells out and the words keep.
std::filesystem::path latex_page() {
  return pdflatex_pdf({"The office staff filed the final waffle figures.\n\n\\begin{tabular}{lrr}\\toprule\n"
                       "Item & Count & Price \\\\\\midrule\nApples & 3 & 1.20 \\\\\nPears & 12 & 0.85 \\\\\n"
                       "Melons & 1 & 3.50 \\\\\\bottomrule\n\\end{tabular}\n"});
}

auto fields(const Word& w) { return std::tie(w.rect, w.text, w.block, w.line, w.word); }

void expect_same_segments(const std::vector<tables::Segment>& a, const std::vector<tables::Segment>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t k = 0; k < a.size(); ++k)
    EXPECT_TRUE(a[k].at == b[k].at && a[k].from == b[k].from && a[k].to == b[k].to) << "segment " << k;
}

void expect_same_tables(const std::vector<FoundTable>& a, const std::vector<FoundTable>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t k = 0; k < a.size(); ++k) {
    EXPECT_EQ(a[k].bbox, b[k].bbox);
    EXPECT_EQ(a[k].columns, b[k].columns);
    EXPECT_EQ(a[k].rows, b[k].rows);
    EXPECT_EQ(a[k].header.names, b[k].header.names);
    EXPECT_EQ(a[k].header.external, b[k].header.external);
  }
}

TEST(TablePage, OneRunGivesWhatEachReadingGivesAlone) {
  const std::vector<std::pair<std::string, std::string>> files = {
      {"grid", text_pdf(grid_page(0))},
      {"grid turned 90", text_pdf(grid_page(90))},
      {"grid turned 270", text_pdf(grid_page(270))},
      {"Calc sheet", read_file(calc_pdf(borderless_sheet()))},
      {"pdfTeX page", read_file(latex_page())}};
  for (const auto& [label, pdf] : files) {
    SCOPED_TRACE(label);
    DocPtr doc = open_pdf_bytes(pdf);
    PagePtr page = load_page(doc.get(), 0);
    TablePage read = read_table_page(page.get());
    EXPECT_EQ(read.plain_text, page_plain_text(page.get()));
    std::vector<Word> words = page_words(read_page_text(page.get()));
    ASSERT_EQ(read.words.size(), words.size());
    for (size_t k = 0; k < words.size(); ++k) EXPECT_TRUE(fields(read.words[k]) == fields(words[k])) << words[k].text;
    tables::PageSegments lines = tables::collect_segments(page.get());
    expect_same_segments(read.lines.checked().horizontal, lines.horizontal);
    expect_same_segments(read.lines.checked().vertical, lines.vertical);
    std::vector<FoundTable> found = find_tables(read);
    EXPECT_FALSE(found.empty());
    expect_same_tables(found, find_tables(page.get(), words));
  }
}

// The plain text spells the ligature out and keeps what lies off the page; the words keep the
// ligature and leave that out: the one run feeds each reading its own way.
TEST(TablePage, EachReadingKeepsItsOwnOptions) {
  DocPtr doc = open_pdf_bytes(text_pdf(grid_page(0)));
  TablePage read = read_table_page(load_page(doc.get(), 0).get());
  auto has_word = [&](const std::string& text) {
    return std::any_of(read.words.begin(), read.words.end(), [&](const Word& w) { return w.text == text; });
  };
  EXPECT_NE(read.plain_text.find("final"), std::string::npos) << read.plain_text;
  EXPECT_TRUE(has_word("\uFB01nal"));
  EXPECT_NE(read.plain_text.find("Outside"), std::string::npos);
  EXPECT_FALSE(has_word("Outside"));
}

TEST(TablePage, PageDrawingTooManyLinesStillGivesItsTextAndRefusesTables) {
  std::string content = show_text(60, 800, "A chart of many lines, with its caption above it");
  for (int k = 0; k <= 20000; ++k) {
    std::string x = std::to_string(40 + k % 500), y = std::to_string(100 + (k / 500) * 15);
    content += x + " " + y + " m " + x + " " + std::to_string(std::stoi(y) + 5) + " l\n";
  }
  content += "S\n";
  DocPtr doc = open_pdf_bytes(text_pdf(TextPage{content}));
  PagePtr page = load_page(doc.get(), 0);
  TablePage read = read_table_page(page.get());
  EXPECT_EQ(read.plain_text, page_plain_text(page.get()));
  EXPECT_EQ(read.words.size(), page_words(read_page_text(page.get())).size());
  EXPECT_THROW(find_tables(read), TableFinderError);
}

}  // namespace
}  // namespace oz::test
