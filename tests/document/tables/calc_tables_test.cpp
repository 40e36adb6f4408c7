// Tables in sheets that LibreOffice Calc prints; the expected cells are Calc's own CSV.
#include <gtest/gtest.h>

#include "tests/document/tables/producer_pdfs.h"
#include "tests/document/tables/table_checks.h"

namespace oz::test {
namespace {

// The members left out keep their defaults, so this is a plain text cell; amount() leaves the text
// empty and sets the number and its flag.
SheetCell text(const std::string& t) { return {t}; }
SheetCell amount(double a) { return {"", a, true}; }

// Six rows of three cells, with a negative amount, one in the millions, a bar inside a text and
// one empty cell. The total is the true sum: 1250.5 - 75.25 + 1234567.8 + 0.5 = 1235743.55. Tests
// below rely on the three columns and on the single empty cell.
std::vector<std::vector<SheetCell>> body() {
  return {{text("Item"), text("Amount"), text("Note")},
          {text("Rent"), amount(1250.5), text("paid")},
          {text("Power"), amount(-75.25), text("a|b")},
          {text("Water"), amount(1234567.8), text("due in May")},
          {text("Phone"), amount(0.5), text("")},
          {text("Total"), amount(1235743.55), text("checked")}};
}

Sheet bordered() { return {"Ledger", body()}; }
// The heading goes in above the others as a row of one cell that spans three columns, so the
// merged cell is in row 0 and "Item" moves to row 1.
Sheet merged() {
  Sheet s{"Merged", body()};
  s.rows.insert(s.rows.begin(), {SheetCell{"Quarterly accounts", 0, false, 3}});
  return s;
}
Sheet borderless() { return {"Borderless", body(), false}; }
Sheet banded() {
  Sheet s{"Banded", body(), false};
  s.banded = true;
  return s;
}
// The last value leaves one heading row outside the borders.
Sheet heading_outside() { return {"Heading", body(), true, 1}; }

// Covered cells read as Calc's CSV writes them: empty.
std::vector<std::vector<std::string>> as_csv(std::vector<std::vector<std::string>> rows) {
  for (auto& row : rows)
    for (auto& cell : row)
      if (cell == "<merged>") cell.clear();
  return rows;
}

// Goes by the centre of r, edges included, so a word that sticks out a little still counts: one
// from x 10 to 20 has its centre at 15 and is inside a box that ends at 16.
bool inside(const Rect& box, const Rect& r) {
  double x = (r.x0 + r.x1) / 2, y = (r.y0 + r.y1) / 2;
  return x >= box.x0 && x <= box.x1 && y >= box.y0 && y <= box.y1;
}

// Holds a function and not a finished sheet, so registering the cases builds nothing; the sheet is
// made when its test runs.
struct CalcCase {
  const char* label;
  Sheet (*sheet)();
};

class CalcSheet : public testing::TestWithParam<CalcCase> {};

// One sheet goes through Calc twice, to CSV for the expected cells and to PDF for the finder, so
// no expected text is typed in here and number formats come out as Calc writes them.
TEST_P(CalcSheet, OneTableWhoseCellsAreCalcsCsv) {
  Sheet sheet = GetParam().sheet();
  CsvRows csv = calc_csv(sheet);
  auto pages = find_in_file(calc_pdf(sheet));
  ASSERT_EQ(pages.size(), 1u);
  const FoundPage& page = pages[0];
  ASSERT_EQ(page.tables.size(), 1u);
  const FoundTable& table = page.tables[0];
  EXPECT_EQ(table.columns, 3);
  EXPECT_EQ(as_csv(cell_texts(table, page.words)), csv);
  EXPECT_FALSE(table.header.external);
  EXPECT_EQ(table.header.names, csv[0]);
  // Calc's page header (the sheet's name) and footer ("Page 1") are no part of the table.
  int outside = 0;
  // The name and "Page" are each expected once, both outside the box, which gives 2; one inside
  // the table adds nothing and fails the count. The name is compared with single words, so a sheet
  // used here needs a name of one word.
  for (const Word& w : page.words)
    if (w.text == sheet.name || w.text == "Page") outside += !inside(table.bbox, w.rect);
  EXPECT_EQ(outside, 2);
}

// The label becomes part of the test's name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Calc, CalcSheet,
                         testing::Values(CalcCase{"bordered", bordered}, CalcCase{"borderless", borderless},
                                         CalcCase{"banded", banded}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(CalcTables, MergedHeadingCellCoversTheSlotsBesideIt) {
  Sheet sheet = merged();
  auto pages = find_in_file(calc_pdf(sheet));
  ASSERT_EQ(pages.at(0).tables.size(), 1u);
  const FoundTable& table = pages[0].tables[0];
  auto cells = cell_texts(table, pages[0].words);
  EXPECT_EQ(as_csv(cells), calc_csv(sheet));
  EXPECT_EQ(cells[0], (std::vector<std::string>{"Quarterly accounts", "<merged>", "<merged>"}));
  ASSERT_TRUE(table.rows[0][0]);
  EXPECT_NEAR(table.rows[0][0]->x1, table.bbox.x1, 0.01);  // the merged cell spans the table
}

TEST(CalcTables, HeadingRowWithoutBordersIsAHeaderOutsideTheBox) {
  Sheet sheet = heading_outside();
  CsvRows csv = calc_csv(sheet);
  auto pages = find_in_file(calc_pdf(sheet));
  ASSERT_EQ(pages.at(0).tables.size(), 1u);
  const FoundTable& table = pages[0].tables[0];
  EXPECT_TRUE(table.header.external);
  EXPECT_EQ(table.header.names, csv[0]);
  // The heading is reported as the header and not as a row, so the cells are compared from the
  // second CSV row on.
  EXPECT_EQ(cell_texts(table, pages[0].words), CsvRows(csv.begin() + 1, csv.end()));
}

// Checks the cell boxes against a second PDF reader, so a mistake in how our own words are placed
// cannot hide a matching mistake in the boxes.
TEST(CalcTables, PopplerSeesEachCellsWordsInsideTheCell) {
  Sheet sheet = bordered();
  auto pdf = calc_pdf(sheet);
  auto pages = find_in_file(pdf);
  auto poppler = poppler_words(pdf);
  ASSERT_EQ(pages.at(0).tables.size(), 1u);
  ASSERT_EQ(poppler.size(), 1u);
  const FoundTable& table = pages[0].tables[0];
  auto texts = cell_texts(table, pages[0].words);
  int checked = 0;
  for (size_t r = 0; r < table.rows.size(); ++r) {
    for (size_t c = 0; c < table.rows[r].size(); ++c) {
      std::string seen;
      for (const PopplerWord& w : poppler[0])
        if (inside(*table.rows[r][c], w.box)) seen += (seen.empty() ? "" : " ") + w.text;
      EXPECT_EQ(seen, texts[r][c]) << "row " << r << " column " << c;
      checked += !seen.empty();
    }
  }
  // Of the 18 cells one is empty, so 17 can hold text. The floor keeps the test from passing on
  // empty strings compared with each other.
  EXPECT_GE(checked, 16);
}

TEST(CalcTables, SheetRunningOnToASecondPageGivesATableOnEach) {
  Sheet sheet{"Long", {{text("Ref"), text("Amount"), text("Entry")}}};
  for (int k = 1; k <= 80; ++k)
    sheet.rows.push_back({text("R" + std::to_string(k)), amount(k * 10.25), text("Entry " + std::to_string(k))});
  CsvRows csv = calc_csv(sheet);
  auto pages = find_in_file(calc_pdf(sheet));
  ASSERT_EQ(pages.size(), 2u);
  CsvRows seen;
  for (const FoundPage& page : pages) {
    ASSERT_EQ(page.tables.size(), 1u);
    EXPECT_EQ(page.tables[0].columns, 3);
    auto cells = cell_texts(page.tables[0], page.words);
    seen.insert(seen.end(), cells.begin(), cells.end());
  }
  // The rows of both pages in order must equal the whole CSV, so none is lost or repeated at the
  // page break.
  EXPECT_EQ(seen, csv);
  // The second page prints no heading of its own, so its first row gives the names. If page one
  // held 50 rows, that would be csv[50], which starts with "R50".
  EXPECT_EQ(pages[1].tables[0].header.names[0], csv[pages[0].tables[0].rows.size()][0]);
}

}  // namespace
}  // namespace oz::test
