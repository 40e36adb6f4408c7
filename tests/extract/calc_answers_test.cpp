// A statement printed by LibreOffice Calc over two pages, its amounts in two locales' formats:
// the printed amounts read back to the sheet's values, and answers made from Calc's own CSV of
// each page joined into one table with the right columns typed as figures.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>

#include "extract/amounts.h"
#include "extract/answers.h"
#include "extract/answers_all.h"
#include "tests/support/keyring_session.h"
#include "tests/document/tables/producer_pdfs.h"
#include "tests/extract/run_output.h"

namespace oz::test {
namespace {

using extract::cents;

constexpr size_t ROWS = 70;  // more than one page holds
const std::vector<std::string> HEADING = {"Date", "Description", "Sort code", "Account", "Paid (GBP)", "Paid (EUR)"};

struct Line {
  std::string date, description, sort_code, account;
  std::optional<int64_t> gbp, eur;  // hundredths; none prints "—"
};

// Rows come from a fixed seed, so a failure can be run again on the same build. Shifting each
// amount right by 0 to 19 bits spreads the sizes from millions down to a few units: 250000000 is
// 2,500,000.00, and shifted by 19 it is 476, or 4.76.
std::vector<Line> statement_lines() {
  std::mt19937 random(37);
  std::uniform_int_distribution<int64_t> size(-250000000, 250000000);
  std::vector<Line> lines;
  for (size_t i = 0; i < ROWS; ++i) {
    char date[16], sort_code[16];
    // Days stop at 28, so each date exists in its month: the last row, i = 69, gives 14/03/2026.
    std::snprintf(date, sizeof date, "%02zu/%02zu/2026", i % 28 + 1, i / 28 + 1);
    std::snprintf(sort_code, sizeof sort_code, "%02u-%02u-%02u", unsigned(random() % 100), unsigned(random() % 100),
                  unsigned(random() % 100));
    // A zero and 16 digits make 17, a number too long for an amount and one that would lose its
    // leading zero if it were typed as a figure.
    std::string account = "0" + std::to_string(1000000000000000ull + random() % 8999999999999999ull);
    Line line{date, "Item " + std::to_string(i + 1), sort_code, account, size(random) >> (random() % 20),
              size(random) >> (random() % 20)};
    // The two gaps fall on different rows for the most part, but i = 31 meets both conditions, so
    // a row with no amount at all is covered too.
    if (i % 7 == 3) line.gbp.reset();
    if (i % 5 == 1) line.eur.reset();
    lines.push_back(line);
  }
  return lines;
}

// A missing amount goes in as text, a real one as a number, so that the column's format does the
// printing: 12345 hundredths become 123.45.
SheetCell money_cell(const std::optional<int64_t>& hundredths) {
  if (!hundredths) return {"—"};
  return {"", double(*hundredths) / 100, true};
}

Sheet statement_sheet(const std::vector<Line>& lines) {
  Sheet sheet;
  sheet.name = "Statement";
  // The formats make the same kind of value print in two ways: -1234.56 is (£1,234.56) in the
  // pound column and -1.234,56 € in the euro column.
  sheet.columns = {{"", "", 2.1}, {"", "", 2.2}, {"", "", 1.9}, {"", "", 3.9},
                   {"£#,##0.00;(£#,##0.00)", "en-GB", 3.0}, {"#.##0,00 €", "de-DE", 3.2}};
  sheet.heading_rows = 1;
  std::vector<SheetCell> heading;
  for (const std::string& h : HEADING) heading.push_back({h});
  sheet.rows.push_back(heading);
  for (const Line& l : lines)
    sheet.rows.push_back({{l.date}, {l.description}, {l.sort_code}, {l.account}, money_cell(l.gbp), money_cell(l.eur)});
  return sheet;
}

// The printed cells of each data line of one page: date, description (two words), sort code,
// account, the pound amount, and the euro amount with its sign after a blank.
std::vector<std::vector<std::string>> printed_lines(const std::filesystem::path& pdf, int page) {
  std::string text = run_output("pdftotext -layout -f " + std::to_string(page) + " -l " + std::to_string(page) + " '" +
                                pdf.string() + "' -");
  std::vector<std::vector<std::string>> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    // Seven words are the least a data line has: date, two for the description, sort code, account
    // and one for each amount. The heading has nine words, so it is the date test that drops it.
    if (w.size() < 7 || w[0].find("/2026") == std::string::npos) continue;
    std::string eur = w[6];
    // A euro amount such as "5,00 €" is split at its blank, so the words left over are put back
    // together.
    for (size_t k = 7; k < w.size(); ++k) eur += " " + w[k];
    lines.push_back({w[0], w[1] + " " + w[2], w[3], w[4], w[5], eur});
  }
  return lines;
}

// The PDF is made once for the whole suite, from the sheet, which is made from the lines. The
// tests share all three and must only read them.
class CalcStatement : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    lines_ = new std::vector<Line>(statement_lines());
    sheet_ = new Sheet(statement_sheet(*lines_));
    pdf_ = new std::filesystem::path(calc_pdf(*sheet_));
  }
  static void TearDownTestSuite() {
    delete lines_;
    delete sheet_;
    delete pdf_;
  }
  static std::vector<Line>* lines_;
  static Sheet* sheet_;
  static std::filesystem::path* pdf_;
};
std::vector<Line>* CalcStatement::lines_;
Sheet* CalcStatement::sheet_;
std::filesystem::path* CalcStatement::pdf_;

TEST_F(CalcStatement, PrintedAmountsReadAsTheSheetsValues) {
  auto first = printed_lines(*pdf_, 1), second = printed_lines(*pdf_, 2);
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty()) << "the statement goes over two pages";
  // Both pages together must hold every row, so a third page or a line that printed_lines can't
  // split fails here, before rows are compared by index.
  ASSERT_EQ(first.size() + second.size(), ROWS);
  first.insert(first.end(), second.begin(), second.end());
  for (size_t i = 0; i < ROWS; ++i) {
    const Line& want = (*lines_)[i];
    const std::vector<std::string>& got = first[i];
    EXPECT_EQ(got[0], want.date);
    EXPECT_EQ(cents(got[4]), want.gbp) << got[4];
    EXPECT_EQ(cents(got[5]), want.eur) << got[5];
    // A dash and unreadable text both give no amount, so nil is asked as well to show that the
    // cell was understood as a dash.
    if (want.gbp) {
      EXPECT_EQ(extract::amount(got[4]), want.gbp) << got[4];
    } else {
      EXPECT_TRUE(extract::nil(got[4])) << got[4];
    }
    EXPECT_EQ(cents(got[3]), std::nullopt) << "17 digits are no amount: " << got[3];
  }
}

// With heading_as_row the columns stay empty and the heading becomes the first row, ahead of the
// data.
Record page_answer(const CsvRows& rows, bool heading_as_row, int page) {
  Record table = {{"name", "Statement"}, {"note", ""}, {"columns", Record::array()}, {"rows", Record::array()}};
  if (heading_as_row) table["rows"].push_back({{"cells", HEADING}, {"marks", ""}, {"page", page}});
  else table["columns"] = HEADING;
  for (const std::vector<std::string>& r : rows) table["rows"].push_back({{"cells", r}, {"marks", ""}, {"page", page}});
  return {{"document_type", "Bank statement"}, {"values", Record::array()}, {"tables", {table}}, {"doubts", Record::array()}};
}

TEST_F(CalcStatement, AnswersOfEachPageJoinIntoOneTypedTable) {
  CsvRows csv = calc_csv(*sheet_);
  ASSERT_EQ(csv.size(), ROWS + 1);
  ASSERT_EQ(csv[0], HEADING);
  size_t on_first = printed_lines(*pdf_, 1).size();
  // The CSV has the heading at index 0, so page 1 takes the rows from 1 up to on_first and page 2
  // the rest. The split follows the printed pages, which keeps the expected page of each row true
  // to the PDF.
  CsvRows first(csv.begin() + 1, csv.begin() + 1 + long(on_first)), second(csv.begin() + 1 + long(on_first), csv.end());
  // The second page prints the heading again; the AI gives it as a row under unnamed columns.
  std::vector<Record> answers = {
      extract::normalise_all(extract::parse_answer("```json\n" + page_answer(first, false, 1).dump() + "\n```"), {0}),
      extract::normalise_all(extract::parse_answer(page_answer(second, true, 2).dump()), {1})};
  std::vector<extract::ExtractResult> results = extract::expand_all(extract::merge_all(answers));
  ASSERT_EQ(results.size(), 1u);
  Record r = results[0].to_record();
  std::vector<std::string> types;
  for (const Record& c : r["template"]["rows"]["columns"]) types.push_back(c["type"]);
  // The amount columns count as numbers in spite of their dashes, while dates, sort codes and
  // 17-digit accounts stay text.
  EXPECT_EQ(types, (std::vector<std::string>{"text", "text", "text", "text", "number", "number"}));
  // The count is ROWS and not ROWS + 1 because the heading given as a row on page 2 has to be
  // dropped in the join.
  ASSERT_EQ(r["rows"].size(), ROWS);
  for (size_t i = 0; i < ROWS; ++i) {
    std::vector<std::string> cells;
    for (const auto& [key, cell] : r["rows"][i]["cells"].items()) cells.push_back(cell);
    EXPECT_EQ(cells, csv[i + 1]);
    EXPECT_EQ(r["rows"][i]["page"], i < on_first ? 1 : 2);
  }
}

}  // namespace
}  // namespace oz::test
