// Tables that pdfTeX typesets: rules drawn as thin filled rectangles, one piece per row.
#include <gtest/gtest.h>

#include "tests/document/tables/producer_pdfs.h"
#include "tests/document/tables/table_checks.h"

namespace oz::test {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// These rows are both the input that tabular() typesets and the text the tests expect back. The
// first row is the head, which the tests also compare with the table's header names.
const Rows kRows = {{"Item", "Count", "Price"},
                    {"Apples", "3", "1.20"},
                    {"Pears", "12", "0.85"},
                    {"Cherries", "250", "14.00"},
                    {"Melons", "1", "3.50"}};

// Row 0 is followed by head_rule, the last row by after and the rows between them by between,
// while before stands ahead of the first row. With the five rows here, between is written after
// rows 1, 2 and 3 and after follows row 4.
std::string tabular(const std::string& columns, const std::string& before, const std::string& between,
                    const std::string& after, const std::string& head_rule) {
  std::string body = "\\begin{tabular}{" + columns + "}" + before + "\n";
  for (size_t r = 0; r < kRows.size(); ++r) {
    body += kRows[r][0] + " & " + kRows[r][1] + " & " + kRows[r][2] + " \\\\";
    body += (r == 0 ? head_rule : r + 1 < kRows.size() ? between : after) + "\n";
  }
  return body + "\\end{tabular}\n";
}

// The blank line at the end closes the paragraph, so a tabular that follows starts on its own line
// instead of running on in the prose.
const std::string kProse =
    "The yearly report lists the goods bought by the club, with their counts and their prices, "
    "as the treasurer wrote them down at the end of each month of the season.\n\n";

// Page 1: a |l|r|r| grid; page 2: booktabs rules only, between prose; page 3: a merged cell.
std::filesystem::path latex_fixture() {
  std::string grid = tabular("|l|r|r|", "\\hline", "\\hline", "\\hline", "\\hline");
  // The empty between leaves the body rows without rules, so this table has just three: top, under
  // the head and bottom.
  std::string booktabs = kProse + tabular("lrr", "\\toprule", "", "\\bottomrule", "\\midrule") + "\n\n" + kProse;
  // \multicolumn{2} fills the first two columns, so its row has one ampersand where the others
  // have two.
  std::string merged = "\\begin{tabular}{|l|r|r|}\\hline\nItem & Count & Price \\\\\\hline\n"
                       "Apples & 3 & 1.20 \\\\\\hline\n\\multicolumn{2}{|l|}{Fruit in all} & 4.20 \\\\\\hline\n"
                       "Pears & 12 & 0.85 \\\\\\hline\n\\end{tabular}\n";
  return pdflatex_pdf({kProse + grid, booktabs, merged});
}

TEST(LatexTables, GridAndBooktabsGiveTheTestsRows) {
  auto pages = find_in_file(latex_fixture());
  ASSERT_EQ(pages.size(), 3u);
  // Page 3 is left out because its merged row differs from kRows.
  for (size_t p = 0; p < 2; ++p) {
    SCOPED_TRACE("page " + std::to_string(p + 1));
    // This has to be an ASSERT, since the next line takes tables[0].
    ASSERT_EQ(pages[p].tables.size(), 1u);
    const FoundTable& table = pages[p].tables[0];
    EXPECT_EQ(table.columns, 3);
    EXPECT_EQ(cell_texts(table, pages[p].words), kRows);
    EXPECT_FALSE(table.header.external);
    EXPECT_EQ(table.header.names, kRows[0]);
  }
}

TEST(LatexTables, MulticolumnCellCoversTheNextSlot) {
  auto pages = find_in_file(latex_fixture());
  ASSERT_EQ(pages.at(2).tables.size(), 1u);
  // The slot that the wide cell covers is expected as "<merged>", which keeps "4.20" at index 2,
  // under Price.
  Rows expected = {{"Item", "Count", "Price"},
                   {"Apples", "3", "1.20"},
                   {"Fruit in all", "<merged>", "4.20"},
                   {"Pears", "12", "0.85"}};
  EXPECT_EQ(cell_texts(pages[2].tables[0], pages[2].words), expected);
}

// A font table as pdfTeX manuals print them: a frame, one line after the first column and rules
// between the rows, no line between the other columns; then a table of contents.
const Rows kFonts = {{"package", "roman", "sans serif", "typewriter", "formulas"},
                     {"(none)", "CM Roman", "CM Sans", "CM Typewriter", "CM Math"},
                     {"mathpazo", "Palatino", "no", "no", "\u2248 Palatino"},
                     {"mathptmx", "Times", "no", "no", "\u2248 Times"},
                     {"helvet", "no", "Helvetica", "no", "no"},
                     {"courier", "no", "no", "Courier", "no"},
                     {"avant", "no", "Avant Garde", "no", "no"}};

std::filesystem::path fonts_and_contents() {
  // In this column spec the four l columns after the first stand together with no bar between
  // them, so their borders can come only from where the text stands.
  std::string fonts = "\\begin{tabular}{|l|llll|}\\hline\n";
  for (const auto& row : kFonts) {
    std::string line;
    for (const std::string& cell : row) {
      std::string tex = cell;
      // The sign is typeset by a math command, while kFonts keeps the Unicode character as the
      // expected text. "≈ Times" goes to TeX as "$\approx$ Times".
      if (tex.rfind("\u2248 ", 0) == 0) tex = "$\\approx$ " + tex.substr(std::string("\u2248 ").size());
      // The separator depends on line being non-empty, so the first cell of a row must hold text.
      line += (line.empty() ? "" : " & ") + tex;
    }
    fonts += line + " \\\\\\hline\n";
  }
  fonts += "\\end{tabular}\n";
  std::string contents = "\\section*{Contents}\n\\noindent\n";
  // Number, title and page line up much like three columns, which makes this list a good test for
  // a false table.
  const char* entries[][3] = {{"1", "Introduction", "1"}, {"2", "Font families", "2"}, {"2.1", "Roman fonts", "2"},
                              {"2.2", "Sans serif fonts", "3"}, {"3", "Formulas", "5"}, {"4", "Known problems", "11"}};
  for (const auto& e : entries)
    contents += std::string(e[0]) + "\\quad " + e[1] + "\\dotfill " + e[2] + "\\\\\n";
  return pdflatex_pdf({fonts, contents});
}

TEST(LatexTables, FrameWithRowRulesGetsItsColumnsFromTheTextAndContentsAreNoTable) {
  auto pages = find_in_file(fonts_and_contents());
  ASSERT_EQ(pages.size(), 2u);
  ASSERT_EQ(pages[0].tables.size(), 1u);
  EXPECT_EQ(cell_texts(pages[0].tables[0], pages[0].words), kFonts);
  EXPECT_EQ(pages[0].tables[0].header.names, kFonts[0]);
  EXPECT_TRUE(pages[1].tables.empty()) << pages[1].tables.size() << " tables in the contents";
}

// Cell boxes from find_in_file are checked against word positions read by a second PDF reader. The
// two are compared without conversion, so both must use the same page coordinates.
TEST(LatexTables, PopplerSeesTheGridsWordsInsideTheirCells) {
  auto pdf = latex_fixture();
  auto pages = find_in_file(pdf);
  auto poppler = poppler_words(pdf);
  ASSERT_EQ(pages.at(0).tables.size(), 1u);
  const FoundTable& table = pages[0].tables[0];
  for (size_t r = 0; r < table.rows.size(); ++r) {
    for (size_t c = 0; c < table.rows[r].size(); ++c) {
      // The grid on page 1 has no merged cells, so each slot is expected to hold a box and is
      // dereferenced without a check.
      const Rect& cell = *table.rows[r][c];
      std::string seen;
      for (const PopplerWord& w : poppler.at(0)) {
        // Testing the word's centre lets a box that reaches slightly over a rule still count for
        // its own cell.
        double x = (w.box.x0 + w.box.x1) / 2, y = (w.box.y0 + w.box.y1) / 2;
        if (x >= cell.x0 && x <= cell.x1 && y >= cell.y0 && y <= cell.y1) seen += (seen.empty() ? "" : " ") + w.text;
      }
      EXPECT_EQ(seen, kRows[r][c]);
    }
  }
}

}  // namespace
}  // namespace oz::test
