// Saving pulled-out data: the files read back by openpyxl, xlsx2csv and Python's csv and json,
// the proposed name, the forced extension and the refusals.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "base/files.h"
#include "base/safe.h"
#include "extract/save_json.h"
#include "extract/save_values.h"
#include "extract/save_xlsx.h"
#include "app/compose.h"
#include "shell/bridge/bridge.h"
#include "shell/startup/page_window.h"
#include "tests/support/keyring_session.h"
#include "tests/document/tables/producer_pdfs.h"
#include "tests/extract/run_output.h"
#include "tests/support/temp_dir.h"

namespace oz::test {
namespace {

namespace fs = std::filesystem;

// What Debian's python3 (which has openpyxl) prints for the script, as JSON.
Record python(const std::string& script, const fs::path& file) {
  // The script goes into a folder of its own, so the folder under test gains no read.py. Handing
  // it over as a file also avoids shell quoting, since the scripts hold both kinds of quote. The
  // two paths stand in single quotes, so a path with a single quote in it would break the command.
  TempDir dir;
  std::ofstream(dir.path() / "read.py") << script;
  std::string out = run_output("/usr/bin/python3 '" + (dir.path() / "read.py").string() + "' '" + file.string() + "'");
  return Record::parse(out);
}

// Prints one object: "sheets" lists the titles in workbook order, and each title is a key for that
// sheet's details. Cells with strftime become text because json can't write dates. "bold" looks at
// the first row alone, and "widths" follows the sorted column letters.
const char* kWorkbook = R"(
import json, sys, openpyxl
book = openpyxl.load_workbook(sys.argv[1])
out = {"sheets": book.sheetnames}
for ws in book.worksheets:
    out[ws.title] = {
        "cells": [[None if c.value is None else (c.value.strftime("%Y-%m-%d") if hasattr(c.value, "strftime") else c.value)
                   for c in row] for row in ws.iter_rows()],
        "formats": [[c.number_format for c in row] for row in ws.iter_rows()],
        "bold": [c.font.bold for c in ws[1]],
        "kinds": [[c.data_type for c in row] for row in ws.iter_rows()],
        "pane": ws.freeze_panes, "filter": ws.auto_filter.ref,
        "widths": [ws.column_dimensions[k].width for k in sorted(ws.column_dimensions)]}
print(json.dumps(out))
)";

// Shorthand for a table as the page sends it. Columns come as key, label, type and rows as cells,
// page, by position: {{"Tea", "-12.00"}, 3} turns into {"cells": ["Tea", "-12.00"], "page": 3}.
Record sheet(const char* name, Record columns, Record rows) {
  Record cols = Record::array();
  for (const Record& c : columns) cols.push_back({{"key", c[0]}, {"label", c[1]}, {"type", c[2]}});
  Record out_rows = Record::array();
  for (const Record& r : rows) out_rows.push_back({{"cells", r[0]}, {"page", r[1]}});
  return {{"kind", "table"}, {"name", name}, {"columns", cols}, {"rows", out_rows}};
}

// The data most tests here save. Both tables are called Statement, so their sheet titles clash.
// The last record has fields and doubts but no columns, so it yields values and no sheet of its
// own. Tests count on the order of the rows and of the three records.
Record statement_sheets() {
  // The fourth column has no key and is labelled Page, which clashes with the page number that
  // saving adds to a row. The rows give a real date, an impossible one and one before 1900; page 0
  // in the last row stands for no page and is expected back as null.
  Record first = sheet("Statement", {{"date", "Date", "date"}, {"paid", "Paid", "money"}, {"count", "Count", "number"},
                                     {"", "Page", "text"}},
                       {{{"2026-02-28", "1,234.50", "1,200", "p. 4"}, 1},
                        {{"2026-02-30", "—", "12.5", ""}, 2},
                        {{"1899-12-31", "n/a", "7", "=1+1"}, 0}});
  // The trailing space in the footnote matters: the workbook is expected to trim it and the JSON
  // to keep it.
  first["checks"] = {{{"level", "ok"}, {"text", "The total adds up."}}};
  first["footnotes"] = {{{"mark", "*"}, {"text", "Estimated – roughly "}}};
  Record second = sheet("Statement", {{"c1", "Item", "text"}, {"c2", "Amount", "money"}}, {{{"Tea", "-12.00"}, 3}});
  // The same doubt appears twice because the JSON must list it once. The second field has no page.
  Record values = {{"kind", "table"},
                   {"fields", {{{"key", "revenue"}, {"label", "Revenue"}, {"value", "$500 million"}, {"type", "text"}, {"page", 2}},
                               {{"key", "fee"}, {"label", "Fee"}, {"value", "$4,210"}, {"type", "text"}}}},
                   {"doubts", {"Page 2 was hard to read.", "Page 2 was hard to read."}}};
  return {first, second, values};
}

// Gives each test a new folder and a new bridge. The bridge is declared after the folder, so it is
// destroyed before the folder is.
class Saving : public testing::Test {
 protected:
  TempDir dir;
  std::unique_ptr<Bridge> bridge = make_bridge();
  Record call(const char* name, Record args) { return bridge->tab_call(nullptr, name, args); }
  // Passing a path as the third argument saves without a dialog. Tests that want the dialog use
  // call() with two arguments instead.
  Record save(const char* format, const Record& sheets, const fs::path& path) {
    return call("extract_save", Record::array({format, sheets, path.string()}));
  }
};

TEST_F(Saving, WorkbookHasEveryTableDetailsFirstAndItsFormats) {
  fs::path file = dir.path() / "out.xlsx";
  Record answer = save("xlsx", statement_sheets(), file);
  EXPECT_EQ(answer["status"], "Saved out.xlsx.") << answer.dump();
  Record book = python(kWorkbook, file);
  // Details leads although its fields come last in the input, and the second table of the same
  // name gets a number.
  EXPECT_EQ(book["sheets"], Record({"Details", "Statement", "Statement 2"}));
  const Record& st = book["Statement"];
  EXPECT_EQ(st["cells"][0], Record({"Date", "Paid", "Count", "Page", "Page"}));
  // Text in money and number columns must arrive as real numbers: "1,234.50" as 1234.5 and "1,200"
  // as 1200. The fifth cell is the row's page, beside the table's own Page text.
  EXPECT_EQ(st["cells"][1], Record({"2026-02-28", 1234.5, 1200, "p. 4", 1}));
  // a date that isn't one and a date before 1900 stay text; a dash is empty; a formula is text
  EXPECT_EQ(st["cells"][2], Record({"2026-02-30", nullptr, 12.5, nullptr, 2}));
  EXPECT_EQ(st["cells"][3], Record({"1899-12-31", "n/a", 7, "=1+1", nullptr}));
  // Index 5 follows the heading, three data rows and one row between them and the footnotes.
  EXPECT_EQ(st["cells"][5][0], "* Estimated – roughly");
  EXPECT_EQ(st["formats"][1][0], "yyyy-mm-dd");
  EXPECT_EQ(st["formats"][1][1], "#,##0.00");
  EXPECT_EQ(st["bold"], Record({true, true, true, true, true}));
  EXPECT_EQ(st["pane"], "A2");
  // The filter covers the heading and three data rows, A1 to E4, and so leaves the footnote out of
  // sorting and filtering.
  EXPECT_EQ(st["filter"], "A1:E4");
  const Record& details = book["Details"];
  EXPECT_EQ(details["cells"][0], Record({"Field", "Value", "Page"}));
  // The check comes before the fields, so Revenue is the third row. A check has no page and leaves
  // that cell empty.
  EXPECT_EQ(details["cells"][1], Record({"Check", "The total adds up.", nullptr}));
  EXPECT_EQ(details["cells"][2], Record({"Revenue", "$500 million", 2}));
  // The fraction is 91/128, which a double holds exactly, so comparing for equality works.
  EXPECT_EQ(details["widths"][0], 28.7109375);  // openpyxl shows 28 with Excel's padding
  // The cell's value can't settle this, because openpyxl gives "=1+1" for a live formula too. Its
  // kind does: "s" is a string, where a formula would be "f".
  EXPECT_EQ(st["kinds"][3][3], "s");
  // no formula survives: xlsx2csv and LibreOffice read the text back
  EXPECT_NE(run_output("xlsx2csv -n Statement '" + file.string() + "'").find(",=1+1,"), std::string::npos);
  // A profile inside the test folder keeps this run apart from the user's own LibreOffice. The
  // last field of the filter picks the second sheet, which is Statement since Details comes first;
  // hence the name out-Statement.csv.
  std::string soffice = "cd '" + dir.path().string() + "' && soffice -env:UserInstallation=file://" + dir.path().string() +
                        "/profile --headless --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,2' "
                        "out.xlsx >/dev/null 2>&1";
  ASSERT_EQ(std::system(soffice.c_str()), 0);
  std::string calc = read_file(dir.path() / "out-Statement.csv");
  // Had LibreOffice taken the cell for a formula, the file would hold its result, 2, in place of
  // the text.
  EXPECT_NE(calc.find(",=1+1,"), std::string::npos) << calc;
}

// plan_title adds what it returns to the taken set, so the cases depend on their order: the 40
// capital letters clash with the 31 small ones planned just before, as case is ignored. They are
// cut to 28 to leave room for " 2".
TEST_F(Saving, TitlesArePlannedUniqueAndValid) {
  std::set<std::string> taken = {"history"};
  struct Case {
    std::string wanted, title;
  };
  // The colon turns into a space and the space after it stays, which is why two spaces follow Q1.
  const Case cases[] = {{"Q1: sales/costs", "Q1  sales costs"},
                        {"'quoted'", "quoted"},
                        {"", "Sheet"},
                        {"History", "History 2"},
                        {std::string(40, 'a'), std::string(31, 'a')},
                        {std::string(40, 'A'), std::string(28, 'A') + " 2"}};
  for (const Case& c : cases) EXPECT_EQ(extract::plan_title(c.wanted, taken), c.title) << c.wanted;
  // no table and no values still gives a Details sheet with its heading
  fs::path file = dir.path() / "empty.xlsx";
  save("xlsx", Record::array({{{"kind", "table"}}}), file);
  Record book = python(kWorkbook, file);
  EXPECT_EQ(book["sheets"], Record({"Details"}));
  EXPECT_EQ(book["Details"]["cells"], Record({{"Field", "Value", "Page"}}));
}

TEST_F(Saving, JsonAndCsvReadBack) {
  // The third value is a time in seconds since 1970, written out in UTC: 1797262200 is 2026-12-14
  // at 15:30:00. With nullptr as the last value the result has no "text" key.
  extract::JsonSource source{"Report_edited.pdf", 3, 1797262200, nullptr};
  Record json = extract::to_json(statement_sheets(), source);
  EXPECT_EQ(json["extracted"], "2026-12-14T15:30:00Z");
  EXPECT_EQ(json["made_with"], "Orlenzo");
  EXPECT_EQ(json["kind"], "tables");
  EXPECT_FALSE(json.contains("text"));
  fs::path file = dir.path() / "data.json";
  EXPECT_EQ(save("json", statement_sheets(), file)["saved"], file.string());
  // The encoding is named because Python's default depends on the locale. json.dumps escapes what
  // isn't ASCII, so the answer passes through the pipe unchanged.
  Record read = python("import json,sys\nprint(json.dumps(json.load(open(sys.argv[1], encoding='utf-8'))))", file);
  const Record& rows = read["tables"][0]["rows"];
  // the Page column keeps its data beside the row's page
  EXPECT_EQ(read["tables"][0]["columns"][3]["key"], "page_2");
  EXPECT_EQ(rows[0], Record({{"date", "2026-02-28"}, {"paid", 1234.5}, {"count", 1200}, {"page_2", "p. 4"}, {"page", 1}}));
  // A dash means no amount and becomes null, while "n/a" can't be read as one and stays as text.
  EXPECT_EQ(rows[1]["paid"], nullptr);
  EXPECT_EQ(rows[2]["paid"], "n/a");
  EXPECT_EQ(rows[2]["page"], nullptr);
  // The word is multiplied out: "$500 million" gives 500 times 1,000,000.
  EXPECT_EQ(read["values"]["revenue"]["amount"], 500000000);
  EXPECT_EQ(read["values"]["fee"]["amount"], 4210.0);
  EXPECT_EQ(read["doubts"], Record({"Page 2 was hard to read."}));
  // The check is lifted out of its table, so "about" records which table it belongs to.
  EXPECT_EQ(read["checks"][0], Record({{"level", "ok"}, {"text", "The total adds up."}, {"about", "Statement"}}));
  std::string raw = read_file(file);
  // Looks at the raw text because a parser would hide the difference between a plain dash and an
  // escaped one.
  EXPECT_NE(raw.find("\"text\": \"Estimated – roughly \""), std::string::npos) << raw;
  EXPECT_EQ(raw.back(), '\n');

  // CSV: a path typed as .txt is written as .csv; formulas are defused, amounts kept
  Record answer = save("csv", statement_sheets(), dir.path() / "data.txt");
  EXPECT_EQ(answer["saved"], (dir.path() / "data.csv").string());
  // one sheet of several tables: the answer names it
  EXPECT_EQ(answer["status"], "Saved data.csv with Statement, the table on screen - save as Excel to keep all 2 tables.");
  std::string csv = read_file(dir.path() / "data.csv");
  // The byte order mark tells Excel that the file is UTF-8. The script below reads with utf-8-sig,
  // which drops the mark; otherwise it would stick to the first heading.
  EXPECT_EQ(csv.substr(0, 3), "\xEF\xBB\xBF");
  Record lines = python("import csv,json,sys\nprint(json.dumps(list(csv.reader(open(sys.argv[1], encoding='utf-8-sig', newline='')))))",
                        dir.path() / "data.csv");
  EXPECT_EQ(lines[0], Record({"Date", "Paid", "Count", "Page", "Page"}));
  // Unlike the workbook and the JSON, CSV keeps amounts as they were printed, with their thousands
  // commas.
  EXPECT_EQ(lines[1], Record({"2026-02-28", "1,234.50", "1,200", "p. 4", "1"}));
  EXPECT_EQ(lines[3], Record({"1899-12-31", "n/a", "7", "'=1+1", ""}));
  EXPECT_EQ(save("csv", Record::array({statement_sheets()[1]}), dir.path() / "tea.csv")["status"], "Saved tea.csv.");
  // Compares whole bytes, so CRLF line ends are checked too. -12.00 starts with a minus sign but
  // is an amount, so it gets no apostrophe as =1+1 does.
  EXPECT_EQ(read_file(dir.path() / "tea.csv"), "\xEF\xBB\xBFItem,Amount,Page\r\nTea,-12.00,3\r\n");
  // a forced extension never overwrites a file nobody chose
  EXPECT_EQ(save("csv", statement_sheets(), dir.path() / "data.txt")["saved"], (dir.path() / "data (2).csv").string());
}

// Spaces at line ends go, CRLF and a lone CR become one newline, and a run of blank lines shrinks
// to one. The ends of the whole text are trimmed, but a line further in keeps its indent, as " b"
// does.
TEST(SavedWords, PageTextIsTidied) {
  struct Case {
    const char* text;
    const char* tidy;
  };
  const Case cases[] = {{"  a  \r\nb\rc\n", "a\nb\nc"},
                        {"a\n\n\n\n b \t\n\n", "a\n\n b"},
                        {" \n \n", ""}};
  for (const Case& c : cases) EXPECT_EQ(extract::tidy_page_text(c.text), c.tidy) << c.text;
}

// Stands in for the app window: save_dialog notes the name and filter it was offered and returns
// the answer set by the test. An empty answer plays a user who cancels.
class FakeWindow : public PageWindow {
 public:
  void callback(const std::string&, const Record&) override {}
  std::vector<fs::path> open_dialog(const std::vector<FileFilter>&, bool) override { return {}; }
  std::optional<fs::path> save_dialog(const fs::path& folder, const std::string& name,
                                      const std::vector<FileFilter>& filters) override {
    offered = folder / name;
    filter = filters.at(0).label;
    return answer;
  }
  std::optional<fs::path> folder_dialog() override { return {}; }
  bool ask_yes_no(const std::string&, const std::string&) override { return false; }
  std::optional<fs::path> answer;
  fs::path offered;
  std::string filter;
};

TEST_F(Saving, DialogProposesTheNameAndRefusalsWriteNothing) {
  fs::path pdf = dir.path() / "Report_edited.pdf";
  fs::copy_file(pdflatex_pdf({"A report."}), pdf);
  EXPECT_FALSE(call("open_file", Record::array({pdf.string()})).contains("error"));
  Record sheets = statement_sheets();
  // Has to run before set_window, while the bridge still has no window to ask.
  EXPECT_EQ(call("extract_save", Record::array({"xlsx", sheets}))["error"], "Saving needs the app window.");
  auto window = std::make_shared<FakeWindow>();
  bridge->set_window(window);
  // Occupies the name the dialog would propose first, which forces "(2)". The contents are
  // compared at the end to show that this file was left alone.
  write_file_atomic(dir.path() / "Report - data.xlsx", "old");
  EXPECT_EQ(call("extract_save", Record::array({"xlsx", sheets})), Record({{"cancelled", true}}));
  EXPECT_EQ(window->offered, dir.path() / "Report - data (2).xlsx");
  EXPECT_EQ(window->filter, "Excel workbooks (*.xlsx)");
  window->answer = dir.path() / "chosen.XLSX";
  EXPECT_EQ(call("extract_save", Record::array({"xlsx", sheets}))["status"], "Saved chosen.XLSX.");

  struct Case {
    Record args;
    std::string error;
  };
  // "WRITE" stands for the message kept in refused below. That text is taken from a real JSON save
  // into /sys, and the CSV and Excel saves must word it the same way. Names of 300 letters are
  // beyond the 255 bytes that common Linux file systems allow.
  const Case cases[] = {
      {Record::array({"pdf", sheets, (dir.path() / "x.pdf").string()}), "Nothing to save."},
      {Record::array({"csv", Record::array(), (dir.path() / "x.csv").string()}), "Nothing to save."},
      {Record::array({"json", "not a list", (dir.path() / "x.json").string()}), "Nothing to save."},
      {Record::array({"csv", sheets, "x.csv"}), "Choose a full path to save the data to."},
      {Record::array({"csv", sheets, "/sys/x.csv"}), "WRITE"},
      {Record::array({"xlsx", sheets, "/sys/x.xlsx"}), "WRITE"},
      {Record::array({"csv", sheets, "/proc/x.csv"}), "That folder can't be written to - choose another."},
      {Record::array({"xlsx", sheets, "/proc/x.xlsx"}), "That folder can't be written to - choose another."},
      {Record::array({"json", sheets, (dir.path() / (std::string(300, 'n') + ".json")).string()}),
       NAME_TOO_LONG},
      {Record::array({"xlsx", sheets, (dir.path() / (std::string(300, 'n') + ".xlsx")).string()}),
       NAME_TOO_LONG},
  };
  std::string refused = call("extract_save", Record::array({"json", sheets, "/sys/y.json"}))["error"];
  EXPECT_NE(refused.find("permission"), std::string::npos) << refused;
  for (const Case& c : cases) {
    Record answer = call("extract_save", c.args);
    EXPECT_EQ(answer["error"], c.error == "WRITE" ? refused : c.error) << c.args.dump();
  }
  // a failed move into place leaves no temporary file behind
  fs::create_directory(dir.path() / "taken.xlsx");
  fs::create_directory(dir.path() / "taken.json");
  EXPECT_TRUE(call("extract_save", Record::array({"xlsx", sheets, (dir.path() / "taken.xlsx").string()})).contains("error"));
  EXPECT_TRUE(call("extract_save", Record::array({"json", sheets, (dir.path() / "taken.json").string()})).contains("error"));
  fs::remove(dir.path() / "taken.xlsx");
  fs::remove(dir.path() / "taken.json");
  EXPECT_FALSE(fs::exists(dir.path() / "x.csv"));
  EXPECT_EQ(read_file(dir.path() / "Report - data.xlsx"), "old");
  // Lists the whole folder, so a leftover of a refused save would show whatever its name. Sorting
  // is needed because a directory is read in no fixed order.
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(dir.path())) left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<fs::path>{"Report - data.xlsx", "Report_edited.pdf", "chosen.XLSX"}));

  // a folder given: the file goes inside it, by the name the dialog would propose
  fs::create_directory(dir.path() / "exports");
  // The second round finds the first round's file in the folder and moves on to "(2)".
  for (int k = 0; k < 2; ++k) {
    Record answer = call("extract_save", Record::array({"csv", sheets, (dir.path() / "exports").string()}));
    EXPECT_EQ(answer["saved"], (dir.path() / "exports" / (k ? "Report - data (2).csv" : "Report - data.csv")).string());
  }
  EXPECT_FALSE(fs::exists(dir.path() / "exports.csv"));
}

}  // namespace
}  // namespace oz::test
