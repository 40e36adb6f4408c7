// Workbooks to CSV and back: exact bytes out, numbers coerced in, checked with xlsx2csv.
#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include "base/errors.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/outdir_option.h"
#include "tests/tools/tool_fixtures.h"
#include "tools/convert/zip_xml.h"
#include "tools/sheets/cell_coerce.h"
#include "tools/sheets/sheet_tools.h"
#include "tools/sheets/xlsx_read.h"

namespace oz {
namespace {

namespace fs = std::filesystem;

// Writes workbooks with libxlsxwriter and turns them into CSV, then goes the other way and reads
// the results back with xlsx2csv and read_xlsx. The conversions run on files in a temporary folder
// and report through a line sink, so both file contents and messages are compared. Between the two
// directions stand table tests for the pieces they depend on: how a number prints, which text
// becomes a number, and which text counts as a formatted figure. This constant is the UTF-8 byte
// order mark, expected at the front of CSV output and accepted at the front of CSV input.
const std::string BOM = "\xEF\xBB\xBF";

using test::outdir;

// Every kind of cell on "Jan" (a blank row inside, a styled blank far off), one more sheet whose title no file
// name may hold as it is.
void write_book(const fs::path& file) {
  lxw_workbook* book = workbook_new(file.c_str());
  lxw_format* when = workbook_add_format(book);
  format_set_num_format(when, "yyyy-mm-dd hh:mm:ss");
  lxw_format* clock = workbook_add_format(book);
  format_set_num_format(clock, "hh:mm:ss");
  lxw_worksheet* jan = workbook_add_worksheet(book, "Jan");
  worksheet_write_number(jan, 0, 0, 42, nullptr);
  worksheet_write_number(jan, 0, 1, 3.25, nullptr);
  lxw_datetime day = {2026, 3, 14, 9, 26, 53};
  worksheet_write_datetime(jan, 0, 2, &day, when);
  // With a zero date only the time of day is stored, as a fraction of a day, so the CSV must show
  // 13:45:30 and no date.
  lxw_datetime time = {0, 0, 0, 13, 45, 30};
  worksheet_write_datetime(jan, 0, 3, &time, clock);
  worksheet_write_boolean(jan, 0, 4, 1, nullptr);
  // Column 5 is skipped on purpose, which gives the empty field after True. The text holds a
  // comma, quotes and a line break, the three things that force CSV quoting.
  worksheet_write_string(jan, 0, 6, "a, \"b\"\nc", nullptr);
  // The library doesn't calculate formulas; it stores the given result beside the formula. 84 is
  // 42*2, and the CSV is expected to show that stored value.
  worksheet_write_formula_num(jan, 0, 7, "=A1*2", nullptr, 84);
  // Row 1 is never written, so the reader has to fill the gap itself. The widest row ends at
  // column 7, which makes eight fields, and the blank line therefore comes out as seven commas.
  worksheet_write_number(jan, 2, 0, 0.0001, nullptr);
  worksheet_write_string(jan, 2, 1, "end", nullptr);
  worksheet_write_blank(jan, 50, 20, clock);  // a styled blank far off stretches nothing
  lxw_worksheet* feb = workbook_add_worksheet(book, "Feb.Mar");
  worksheet_write_string(feb, 0, 0, "x", nullptr);
  // Letters of any script stay in the name; a currency sign does not.
  worksheet_write_string(workbook_add_worksheet(book, "Ümsatz €"), 0, 0, "y", nullptr);
  // An ASSERT returns only from this helper, not from the test that called it, and works here
  // because the function returns void.
  ASSERT_EQ(workbook_close(book), LXW_NO_ERROR);
}

TEST(ExcelToCsv, EachSheetGivesExactCsvBytesNamedByItsTitle) {
  test::TempDir dir("x2c");
  write_book(dir / "book.xlsx");
  lxw_workbook* single = workbook_new((dir / "one.xlsm").c_str());
  // A null title lets the library pick a default sheet name. The output is still one.csv: with a
  // single sheet the title stays out of the file name.
  worksheet_write_string(workbook_add_worksheet(single, nullptr), 0, 0, "only", nullptr);
  ASSERT_EQ(workbook_close(single), LXW_NO_ERROR);

  test::Lines lines;
  // skip.csv is never created and must be passed over silently; three sheets plus one make the
  // four results.
  Paths made = excel_to_csv({dir / "book.xlsx", dir / "one.xlsm", dir / "skip.csv"}, outdir(dir / "out"), lines.sink());
  ASSERT_EQ(made.size(), 4u) << lines.joined();
  EXPECT_EQ(made[0].filename(), "book_Jan.csv");
  EXPECT_EQ(made[1].filename(), "book_Feb_Mar.csv");
  EXPECT_EQ(made[2].filename(), "book_Ümsatz _.csv");
  EXPECT_EQ(made[3].filename(), "one.csv");
  EXPECT_EQ(lines.lines[0], "book.xlsx [Jan] -> book_Jan.csv");
  EXPECT_EQ(test::output_of({"/bin/cat", made[0].string()}),
            BOM + "42,3.25,2026-03-14 09:26:53,13:45:30,True,,\"a, \"\"b\"\"\nc\",84\r\n"
                  ",,,,,,,\r\n"
                  "0.0001,end,,,,,,\r\n");
  EXPECT_EQ(test::output_of({"/bin/cat", made[1].string()}), BOM + "x\r\n");
  EXPECT_EQ(test::output_of({"/bin/cat", made[3].string()}), BOM + "only\r\n");
}

TEST(ExcelToCsv, NumbersPrintAsWholeOrShortestWithFixedFormForModestExponents) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {{7, "7"},          {-2.5, "-2.5"},     {0.1, "0.1"},       {0.0001, "0.0001"},  {0.00001, "1e-05"},
               {1e15, "1000000000000000"}, {1.5e16, "1.5e+16"}, {123456.789, "123456.789"}, {1e300, "1e+300"}};
  for (const auto& c : cases) EXPECT_EQ(number_text(c.value), c.text) << c.value;
}

TEST(ExcelToCsv, AFileThatIsNoWorkbookFails) {
  test::TempDir dir("bad");
  test::write_bytes(dir / "bad.xlsx", "PK not really");
  EXPECT_ANY_THROW(excel_to_csv({dir / "bad.xlsx"}, outdir(dir / "out"), [](const std::string&) {}));
  // Either outcome is fine, no folder or an empty one; what must not remain is a partly written
  // CSV.
  EXPECT_TRUE(!fs::exists(dir / "out") || test::names_in(dir / "out").empty());
}

TEST(Coerce, WholeAndDecimalNumbersOnlyAndNeverMoreDigitsThanAWorkbookHolds) {
  struct Case {
    std::string text;
    // The expected type matters as well as the value: 7LL is a whole number, 0.5 a decimal, a
    // string means the text was left alone. Workbook numbers keep about 15 significant digits, so
    // the 15-digit case converts while the 19-digit one and the decimal with 16 digits stay text,
    // as conversion would change them.
    CoercedCell cell;
  } cases[] = {
      {"007", 7LL},          {" 42 ", 42LL},        {"-0", 0LL},         {".5", 0.5},        {"-1.25", -1.25},
      {"1,5", "1,5"},        {"+5", "+5"},          {"5.", "5."},        {"1e3", "1e3"},     {"", ""},
      {"=1+1", "=1+1"},      {"123456789012345", 123456789012345LL},     {"1234567890123456789", "1234567890123456789"},
      {"0.1234567890123456", "0.1234567890123456"}, {"- 5", "- 5"},
  };
  for (const auto& c : cases) EXPECT_EQ(coerce_cell(c.text), c.cell) << c.text;
}

TEST(Figures, GroupedOrDecimalAmountsKeepTheirLookAndTheRestIsNotAFigure) {
  struct Case {
    std::string text;
    double value;
    // The format repeats the look of the text: grouping if it had commas, and as many decimals as
    // were typed, so "-12,345,678.5" gives "#,##0.0". Plain "1200" has neither and is refused, as
    // are groups that aren't three digits long.
    std::string format;  // empty: not a figure
  } cases[] = {
      {"1,200.00", 1200, "#,##0.00"}, {" -12,345,678.5 ", -12345678.5, "#,##0.0"}, {"1,200", 1200, "#,##0"},
      {"12.50", 12.5, "0.00"},        {"-.75", -0.75, "0.00"},                    {"1200", 0, ""},
      {"1,20", 0, ""},                {"1,2345", 0, ""},                          {",200", 0, ""},
      {"1,200.", 0, ""},              {"1,,200", 0, ""},                          {"1200,000.5", 0, ""},
      {"$1,200", 0, ""},              {"", 0, ""},                                {"9,999,999,999,999,999", 0, ""},
  };
  for (const auto& c : cases) {
    std::optional<Figure> figure = figure_cell(c.text);
    ASSERT_EQ(figure.has_value(), !c.format.empty()) << c.text;
    if (!figure) continue;
    EXPECT_EQ(figure->value, c.value) << c.text;
    EXPECT_EQ(figure->format, c.format) << c.text;
  }
}

TEST(CsvToExcel, CellsAreNumbersOrTextAndNeverFormulas) {
  test::TempDir dir("c2x");
  // One row per hazard: leading zeros, a comma inside quotes, a 19-digit number, text that looks
  // like a formula, an empty line, and a line break inside quotes. The byte order mark must not
  // end up in the first heading.
  test::write_bytes(dir / "codes.csv", BOM + "id,amount,card,sum\r\n007,\"1,5\",1234567890123456789,=1+1\r\n\r\n-0.5,.5,\"two\nlines\",+5\r\n");
  test::Lines lines;
  Paths made = csv_to_excel({dir / "codes.csv"}, outdir(dir / "out"), lines.sink());
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(lines.lines, std::vector<std::string>{"codes.csv -> codes.xlsx"});
  EXPECT_EQ(test::output_of({"/usr/bin/xlsx2csv", made[0].string()}),
            "id,amount,card,sum\n7,\"1,5\",1234567890123456789,=1+1\n\n-0.5,0.5,\"two\nlines\",+5\n");
  auto sheets = read_xlsx(made[0]);
  ASSERT_EQ(sheets.size(), 1u);
  EXPECT_EQ(sheets[0].title, "Sheet1");
  EXPECT_EQ(sheets[0].rows[1][0].kind, XlsxCell::Kind::number);
  EXPECT_EQ(sheets[0].rows[1][2].kind, XlsxCell::Kind::text);
  ArchivePtr zip = open_zip(made[0]);
  // Formulas sit in <f> elements of the sheet's XML, so their absence shows that "=1+1" was stored
  // as plain text.
  EXPECT_EQ(read_part(zip.get(), "xl/worksheets/sheet1.xml").find("<f>"), std::string::npos);
}

TEST(CsvToExcel, CombinedSheetsGetValidUniqueTitlesAndTheDelimiterIsGuessed) {
  test::TempDir dir("comb");
  std::string stem = "quarterly figures for the harbour office";  // 40 characters
  // The semicolon has to win over the comma in "1,50"; a wrong guess would split that amount into
  // two cells.
  test::write_bytes(dir / (stem + " A.csv"), "name;price\nrope;1,50\n");
  test::write_bytes(dir / (stem + " B.tsv"), "name\tprice\nlamp\t2\n");
  test::write_bytes(dir / "what?.csv", "a|b\n1|2\n");
  Record options = outdir(dir / "out");
  options["combine"] = "1";
  // The path parts must not survive: the result is expected inside the out folder as _escape.xlsx.
  options["name"] = "../escape";
  test::Lines lines;
  Paths made = csv_to_excel({dir / (stem + " A.csv"), dir / (stem + " B.tsv"), dir / "what?.csv"}, options, lines.sink());
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0], dir / "out" / "_escape.xlsx");
  // Sheet titles may hold at most 31 characters. The first stem is cut to exactly that; the second
  // would be cut to the same title, so it keeps 27 characters and adds the four of " (2)". The
  // question mark isn't allowed in a title and becomes an underscore.
  EXPECT_EQ(lines.lines, (std::vector<std::string>{"sheet quarterly figures for the harbo", "sheet quarterly figures for the h (2)",
                                                   "sheet what_", "-> " + made[0].string()}));
  auto sheets = read_xlsx(made[0]);
  ASSERT_EQ(sheets.size(), 3u);
  EXPECT_EQ(cell_text(sheets[0].rows[1][1]), "1,50");  // a decimal comma stays text
  EXPECT_EQ(sheets[1].rows[1][1].kind, XlsxCell::Kind::number);
  EXPECT_EQ(cell_text(sheets[2].rows[1][1]), "2");

  EXPECT_THROW(csv_to_excel({dir / "book.xlsx"}, options, [](const std::string&) {}), ToolError);
}

}  // namespace
}  // namespace oz
