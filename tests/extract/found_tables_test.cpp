// Tables as they are on PDFs printed by LibreOffice Calc and pdfTeX: joined across pages,
// labelled, and the same whatever the cache held; a page the finder fails on is logged.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "base/log.h"
#include "document/model/pdf_model.h"
#include "extract/found_tables.h"
#include "app/compose.h"
#include "shell/bridge/bridge.h"
#include "tests/document/tables/producer_pdfs.h"
#include "tests/support/temp_dir.h"

namespace oz::test {
namespace {

namespace fs = std::filesystem;
using extract::TableCache;

// A ruled statement over three pages with its heading printed on each, "—" for no amount.
Sheet statement(size_t rows) {
  // The fixed seed gives the same amounts on every run, so expected page breaks and cells don't
  // drift.
  std::mt19937 random(39);
  Sheet sheet;
  sheet.name = "Statement";
  sheet.heading_rows = 1;
  sheet.rows.push_back({{"Date"}, {"Details"}, {"Paid out"}, {"Balance"}});
  double balance = 5000;
  for (size_t i = 0; i < rows; ++i) {
    char date[16];
    // Days stop at 28 so that each month has them all: row index 129 gives month 129 / 28 + 1 = 5
    // and day 129 % 28 + 1 = 18, so 2026-05-18. Months stay valid up to 336 rows.
    std::snprintf(date, sizeof date, "2026-%02zu-%02zu", i / 28 + 1, i % 28 + 1);
    // Every sixth row from index 2 pays out nothing: it shows the dash and leaves the balance as
    // it was. Other amounts are whole pence below 900.00.
    double out = i % 6 == 2 ? 0 : double(random() % 90000) / 100;
    balance -= out;
    sheet.rows.push_back({{date}, {"Shop " + std::to_string(i + 1)}, out ? SheetCell{"", out, true} : SheetCell{"—"},
                          {"", balance, true}});
  }
  return sheet;
}

// A document opened in a bridge of its own, so tests can hold several at once without sharing a
// tab. The constructor uses EXPECT because gtest's fatal assertions can't be used in a
// constructor; a failed open is reported and the test carries on.
struct Opened {
  std::unique_ptr<Bridge> bridge = make_bridge();
  Record call(const char* name, Record args = Record::array()) { return bridge->tab_call(nullptr, name, args); }
  explicit Opened(const fs::path& pdf) {
    Record opened = call("open_file", Record::array({pdf.string()}));
    EXPECT_FALSE(opened.contains("error")) << opened.dump();
  }
};

// Drops the column keys and page numbers and keeps the cell texts in key order, so that a result
// can be compared directly with the rows of Calc's own CSV export.
std::vector<std::vector<std::string>> grid(const Record& result) {
  std::vector<std::vector<std::string>> out;
  for (const Record& row : result["rows"]) {
    std::vector<std::string> cells;
    for (const auto& [key, text] : row["cells"].items()) cells.push_back(text);
    out.push_back(cells);
  }
  return out;
}

// The same sheet is exported as PDF and as CSV, and the CSV is the expected answer. Joining must
// also drop the headings repeated on pages 2 and 3, or the grid would hold more rows than the CSV.
TEST(FoundTables, CalcStatementOverThreePagesIsOneTable) {
  Sheet sheet = statement(130);
  fs::path pdf = calc_pdf(sheet);
  CsvRows csv = calc_csv(sheet);
  Opened doc(pdf);
  ASSERT_EQ(doc.bridge->tab().model->page_count(), 3);
  Record answer = doc.call("extract_tables");
  ASSERT_EQ(answer["results"].size(), 1u) << answer.dump();
  EXPECT_EQ(answer["status"], "1 table found - read on this PC, nothing sent.");
  const Record& result = answer["results"][0];
  EXPECT_EQ(result["template"]["label"], "Table 1 \u00B7 pages 1-3");
  EXPECT_EQ(result["template"]["id"], "table");
  Record labels = Record::array();
  for (const Record& column : result["template"]["rows"]["columns"]) {
    EXPECT_EQ(column["type"], "text");
    labels.push_back(column["label"]);
  }
  EXPECT_EQ(labels, Record({"Date", "Details", "Paid out", "Balance"}));
  EXPECT_EQ(result["template"]["rows"]["columns"][3]["key"], "c4");
  // The CSV's first row is the heading, which the result carries as column labels and not as a
  // row.
  CsvRows data(csv.begin() + 1, csv.end());
  EXPECT_EQ(grid(result), data);
  EXPECT_EQ(result["rows"][0]["page"], 1);
  EXPECT_EQ(result["rows"][data.size() - 1]["page"], 3);

  // a cache that looked at the first page only: the answer is the same, the table still joins
  auto shorter = std::make_shared<TableCache>();
  // Assigning through the base class fills in just the pages read; the model and change serial are
  // set by hand below, so that the cache matches the open document as it stands.
  static_cast<extract::PagesRead&>(*shorter) = extract::read_tables(*doc.bridge, doc.bridge->tab().model, std::vector<int>{0});
  shorter->model = doc.bridge->tab().model;
  shorter->serial = doc.bridge->tab().model->change_serial();
  doc.bridge->tab().xtables = shorter;
  // The whole record is compared, so labels, cells and page numbers must all come out as they did
  // before the cache was swapped.
  EXPECT_EQ(doc.call("extract_tables"), answer);
  EXPECT_EQ(extract::finder_tables(*doc.bridge, {1}).size(), 1u);
}

// A statement typed in Calc and printed without borders: dates with blanks, descriptions that
// end in a number, "—" for no amount, reversals in brackets, the heading on every page.
// unique: every amount different; else regular payments repeat.
Sheet unruled_statement(size_t rows, bool unique, unsigned seed) {
  std::mt19937 random(seed);
  const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May"};
  const char* shops[] = {"Card payment TESCO STORES 2041", "Direct debit COUNCIL TAX", "Card payment COSTA 118",
                         "Transfer to SAVINGS", "Card payment SHELL 7"};
  Sheet sheet;
  sheet.name = "Statement";
  sheet.borders = false;
  sheet.heading_rows = 1;
  // Negative amounts print in brackets, so -25 appears as (25.00), and the finder has to give back
  // that text as Calc's CSV has it.
  const SheetColumn money{"#,##0.00;(#,##0.00)", "en-GB", 2.6};
  sheet.columns = {{"", "", 2.6}, {"", "", 6.5}, money, money, money};
  sheet.rows.push_back({{"Date"}, {"Description"}, {"Money in"}, {"Money out"}, {"Balance"}});
  double balance = 2500;
  for (size_t i = 0; i < rows; ++i) {
    char date[16];
    // The month index wraps after five, so 240 rows stay inside the array; from row index 140 the
    // dates start again at 01 Jan.
    std::snprintf(date, sizeof date, "%02zu %s 2026", i % 28 + 1, months[(i / 28) % 5]);
    // In unique mode the row index sets the whole pounds and the random part stays below one, so
    // no two rows can match: index 0 lies in 10.00 to 10.99, index 1 in 11.00 to 11.99. Otherwise
    // the amount is 12.50, 25.00 or 37.50 and repeats often.
    double amount = unique ? 10 + double(i) + double(random() % 100) / 100 : double(random() % 3 + 1) * 12.5;
    bool in = i % 7 == 3, reversal = i % 11 == 5;
    if (reversal) amount = -amount;
    // A reversed payment gives money back. At index 5 an amount of 25 becomes -25, prints as
    // (25.00) under Money out, and the balance rises by 25.
    balance += in || reversal ? std::fabs(amount) : -amount;
    SheetCell none{"—"}, figure{"", amount, true};
    sheet.rows.push_back({{date}, {in ? "Salary ACME LTD" : shops[i % 5]}, in ? figure : none, in ? none : figure,
                          {"", balance, true}});
  }
  return sheet;
}

TEST(FoundTables, UnruledCalcStatementsAreOneTableWithCalcsCellsUnderTheirHeadings) {
  struct Case {
    const char* name;
    Sheet sheet;
    int pages;
  };
  std::vector<Case> cases = {{"two pages", unruled_statement(96, false, 5), 2},
                             {"two pages, every amount unique", unruled_statement(96, true, 6), 2},
                             {"three pages", unruled_statement(140, false, 7), 3},
                             {"five pages", unruled_statement(240, false, 8), 5}};
  std::vector<Sheet> sheets;
  for (const Case& c : cases) sheets.push_back(c.sheet);
  // All sheets are converted in one call per format; the PDF, the CSV and the case are then
  // matched by index, so the order of the cases must be kept in all three lists.
  std::vector<fs::path> pdfs = calc_pdfs(sheets);
  std::vector<CsvRows> csvs = calc_csvs(sheets);
  for (size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(cases[k].name);
    Opened doc(pdfs[k]);
    // Pins the layout the case is about. If the sheet broke onto a different number of pages, the
    // joining checks below would be testing something else.
    ASSERT_EQ(doc.bridge->tab().model->page_count(), cases[k].pages);
    Record answer = doc.call("extract_tables");
    ASSERT_EQ(answer["results"].size(), 1u) << answer.dump();
    const Record& result = answer["results"][0];
    EXPECT_EQ(result["template"]["label"], "Table 1 \u00B7 pages 1-" + std::to_string(cases[k].pages));
    std::vector<std::string> labels;
    for (const Record& column : result["template"]["rows"]["columns"]) labels.push_back(column["label"]);
    EXPECT_EQ(labels, csvs[k][0]);
    EXPECT_EQ(grid(result), CsvRows(csvs[k].begin() + 1, csvs[k].end()));
  }
}

TEST(FoundTables, HeadingsDecideJoiningAndColumnNames) {
  // pdfTeX: a table without a heading (first row amounts), then one that changes its columns
  const std::string figures = "\\begin{tabular}{lrr}\n" + [] {
    std::string rows;
    for (int i = 1; i <= 12; ++i)
      rows += "Item" + std::to_string(i) + " & " + std::to_string(i * 100) + ".50 & " + std::to_string(i * 7) + ".25 \\\\\n";
    return rows;
  }() + "\\end{tabular}";
  // Four columns against the three before, and a heading of its own: either way this can't be a
  // continuation, although it stands on the very next page.
  const std::string wider = "\\begin{tabular}{llrr}\nName & Town & Paid & Owed \\\\\n" + [] {
    std::string rows;
    for (int i = 1; i <= 12; ++i)
      rows += "Person" + std::to_string(i) + " & Leeds & " + std::to_string(i * 3) + ".00 & " + std::to_string(i) + ".10 \\\\\n";
    return rows;
  }() + "\\end{tabular}";
  fs::path pdf = pdflatex_pdf({figures, wider});
  Opened doc(pdf);
  Record results = doc.call("extract_tables")["results"];
  // the same file re-distilled by Ghostscript reads the same
  TempDir dir;
  fs::path distilled = dir.path() / "distilled.pdf";
  std::string gs = "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile='" + distilled.string() + "' '" +
                   pdf.string() + "'";
  // A missing or failing gs stops the test here, before the comparison would open a file that
  // isn't there.
  ASSERT_EQ(std::system(gs.c_str()), 0);
  EXPECT_EQ(Opened(distilled).call("extract_tables")["results"], results);
  ASSERT_EQ(results.size(), 2u) << results.dump();
  EXPECT_EQ(results[0]["template"]["label"], "Table 1 \u00B7 page 1");
  EXPECT_EQ(results[1]["template"]["label"], "Table 2 \u00B7 page 2");
  EXPECT_EQ(results[0]["template"]["rows"]["columns"][1]["label"], "Column 2");
  EXPECT_EQ(grid(results[0])[0], (std::vector<std::string>{"Item1", "100.50", "7.25"}));
  EXPECT_EQ(results[1]["template"]["rows"]["columns"][3]["label"], "Owed");
  EXPECT_EQ(grid(results[1]).size(), 12u);
}

TEST(FoundTables, JoinsOnlyTheNextPageWithTheSameColumns) {
  using extract::TableOnPage;
  // Names first, then rows. The unnamed table has two empty names, which is how a page without a
  // heading looks to the joiner.
  TableOnPage named{{"A", "B"}, {{"1", "2"}}}, unnamed{{"", ""}, {{"3", "4"}}}, three{{"A", "B", "C"}, {{"5", "6", "7"}}};
  struct Case {
    extract::PageTables pages;
    std::vector<std::string> labels;
  };
  // Page keys count from 0 and labels from 1, so keys 3 and 4 read as pages 4-5. The fourth case
  // has equal columns but skips key 4, and the gap alone keeps the tables apart.
  const Case cases[] = {
      {{{3, {named}}, {4, {named}}}, {"Table 1 \u00B7 pages 4-5"}},
      {{{3, {named}}, {4, {unnamed}}}, {"Table 1 \u00B7 pages 4-5"}},
      {{{3, {named}}, {4, {three}}}, {"Table 1 \u00B7 page 4", "Table 2 \u00B7 page 5"}},
      {{{3, {named}}, {5, {named}}}, {"Table 1 \u00B7 page 4", "Table 2 \u00B7 page 6"}},
      // stored names stand in for empty ones
      {{{3, {unnamed}}, {4, {TableOnPage{{"Column 1", "Column 2"}, {{"8", "9"}}}}}}, {"Table 1 \u00B7 pages 4-5"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> labels;
    for (const auto& table : extract::join_tables(c.pages)) labels.push_back(table.label);
    EXPECT_EQ(labels, c.labels);
  }
}

// A page without the heading goes under the columns its words stand under: a column empty
// there, or two amounts read as one cell, still join; text beside the table starts another.
TEST(FoundTables, HeadlessPageJoinsUnderTheColumnsItStandsUnder) {
  using extract::CellPlace;
  using extract::TableOnPage;
  // Five edges bound the four columns: Date 0-40, Out 40-60, In 60-80, Balance 80-100. The spans
  // after them lie inside those edges, one for each column.
  TableOnPage first{{"Date", "Out", "In", "Balance"}, {{"01 Jan", "5.00", "", "95.00"}}, {0, 40, 60, 80, 100},
                    {{0, 30}, {44, 56}, {64, 76}, {82, 100}}, {}};
  // Builds a one-row table with empty names and no edges, so the places of its cells are all the
  // joiner has to go by. There must be one place for each cell.
  auto headless = [](std::vector<std::string> cells, std::vector<CellPlace> places) {
    size_t n = cells.size();
    return TableOnPage{std::vector<std::string>(n), {std::move(cells)}, {}, {}, {std::move(places)}};
  };
  // 10 falls in Date, 50 in Out and 90 in Balance, while 140 lies beyond the table's right edge at
  // 100.
  CellPlace date{10}, out{50}, balance{90}, beside{140};
  // The merged cell's middle, 80, sits on the edge between In and Balance and can't decide a
  // column. Its two parts can: 64-76 lies in In and 84-100 in Balance.
  CellPlace in_and_balance{80, {{"7.00", 64, 76, 8}, {"102.00", 84, 100, 8}}};
  struct Case {
    TableOnPage next;
    std::vector<std::vector<std::string>> rows;  // of the first table
  };
  // In the first case three cells fill four columns and In stays empty. In the second one cell is
  // split in two and Out stays empty. In the third the note fits no column, so the first table
  // must keep its single row.
  const Case cases[] = {
      {headless({"02 Jan", "3.00", "92.00"}, {date, out, balance}), {{"01 Jan", "5.00", "", "95.00"}, {"02 Jan", "3.00", "", "92.00"}}},
      {headless({"03 Jan", "7.00 102.00"}, {date, in_and_balance}),
       {{"01 Jan", "5.00", "", "95.00"}, {"03 Jan", "", "7.00", "102.00"}}},
      {headless({"04 Jan", "1.00", "Note"}, {date, out, beside}), {{"01 Jan", "5.00", "", "95.00"}}},
  };
  for (const Case& c : cases) {
    std::vector<extract::FoundTable> tables = extract::join_tables({{0, {first}}, {1, {c.next}}});
    ASSERT_FALSE(tables.empty());
    std::vector<std::vector<std::string>> rows;
    for (const auto& row : tables[0].rows) rows.push_back(row.cells);
    EXPECT_EQ(rows, c.rows);
  }
}

TEST(FoundTables, FailingPageIsLoggedAndTheRestKept) {
  TempDir dir;
  fs::path log_file = dir.path() / "log.txt";
  // Attached before the document is opened, so that nothing logged while finding tables is lost,
  // and detached before the file is read back and its folder removed.
  log().attach_file(log_file);
  // 20001 thin rules are more than the finder looks at
  std::string busy = "This page draws far too many lines to look at.\n\n\\setlength{\\unitlength}{0.01pt}"
                     "\\begin{picture}(0,0)\\multiput(0,0)(2,0){20001}{\\rule{0.1pt}{5pt}}\\end{picture}";
  std::string table = "\\begin{tabular}{llr}\nName & Town & Paid \\\\\n";
  for (int i = 1; i <= 10; ++i) table += "Person " + std::to_string(i) + " & Leeds & " + std::to_string(i) + ".00 \\\\\n";
  table += "\\end{tabular}";
  Opened doc(pdflatex_pdf({busy, table}));
  Record results = doc.call("extract_tables")["results"];
  log().attach_file({});
  // The failure on page 1 costs that page's tables and no more: page 2's table is still returned,
  // and numbering starts at Table 1 because the failed page adds nothing.
  ASSERT_EQ(results.size(), 1u) << results.dump();
  EXPECT_EQ(results[0]["template"]["label"], "Table 1 \u00B7 page 2");
  std::ifstream in(log_file);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("table finder failed on page 1"), std::string::npos) << text.str();

  Opened prose(pdflatex_pdf({"Nothing but a sentence about the weather, which was fine all week."}));
  EXPECT_EQ(prose.call("extract_tables")["error"], "No tables were found on this document's pages. Try a template instead.");
  Opened none(pdflatex_pdf({"x"}));
  // The model is taken away while the tab stays, so the call has to notice the missing document
  // itself and answer with an error.
  none.bridge->tab().model.reset();
  EXPECT_EQ(none.call("extract_tables")["error"], "No document is open.");
}

}  // namespace
}  // namespace oz::test
