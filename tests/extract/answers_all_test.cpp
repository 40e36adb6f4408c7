/*
 * Follows a whole-document answer through its stages: cells lose their footnote marks, a loosely
 * shaped answer is brought to a fixed shape, answers for parts of a document are merged, and the
 * merged record becomes typed results. Two small builders make records already in the fixed shape,
 * so merging and expanding are tested apart from the clean-up. Many checks compare dumped text, so
 * the order of keys matters as well as their values.
 */
#include "extract/answers_all.h"

#include <gtest/gtest.h>

#include "extract/answers.h"
#include "extract/templates.h"

namespace oz::extract {
namespace {

using Cells = std::vector<std::string>;

// A listed mark goes from either end of a cell, but a cell that is nothing but a mark stays, or it
// would end up empty. Stripping also stops where it could change the meaning: "(1) - 5" would
// become "- 5", and "(12345)" may be a figure. "x (a)(b)" keeps its run of bracketed marks, while
// "Sales*†" loses both signs.
TEST(Unmark, CleansCellsOfTheirRowsMarks) {
  struct Case {
    Cells cells;
    const char* marks;
    Cells want;
  } cases[] = {
      {{"(3) Outstanding at September 30", "480 (4)"}, "(3) (4)", {"Outstanding at September 30", "480"}},
      {{"(3)", "*", "Sales*†", "Cost †‡", "Fees*†"}, "(3) * †‡ *†", {"(3)", "*", "Sales", "Cost", "Fees"}},
      {{"Net¹²", "²Tax", "x (a)(b)"}, "¹² ² (a) (b)", {"Net", "Tax", "x (a)(b)"}},
      {{"(1) - 5", "Tax (12345)"}, "(1) (12345)", {"(1) - 5", "Tax (12345)"}},
      {{"Sales*"}, "", {"Sales*"}},
  };
  for (const Case& c : cases) EXPECT_EQ(unmark(c.cells, c.marks), c.want) << c.marks;
}

// The input mixes good entries with blank and wrongly typed ones at each level, to show that a bad
// entry is dropped without losing its neighbours.
TEST(NormaliseAll, KeepsTablesValuesAndDoubts) {
  Record answer = Record::parse(R"~({
    "document_type": "Annual report",
    "values": [{"section": "Summary", "label": "Revenue", "value": "1,200", "unit": "GBP", "page": 2},
               {"label": "Empty", "value": " "}, "stray"],
    "tables": [
      {"name": " ", "columns": ["Item", "2026"],
       "rows": [{"cells": ["Item", "2026", ""], "page": 1}, {"cells": ["Sales (1)", "12", "x", "wide"], "marks": "(1)", "page": 2},
                {"cells": ["", " "]}, {"cells": "Sales"}, 5],
       "footnotes": [{"mark": "(1)", "text": "Restated"}, {"mark": "(2)", "text": ""}, "x"]},
      {"name": "Nothing", "columns": ["A"], "rows": [{"cells": [""]}]},
      "not a table"],
    "doubts": ["Blurred", "", 3]})~");
  Record got = normalise_all(answer, {0, 1});
  EXPECT_EQ(got["document_type"], "Annual report");
  EXPECT_EQ(got["values"].dump(),
            R"~([{"section":"Summary","label":"Revenue","value":"1,200","unit":"GBP","page":2}])~");
  // "Nothing" has one row and it is blank, so the table goes, as does the stray string.
  ASSERT_EQ(got["tables"].size(), 1u);
  const Record& t = got["tables"][0];
  EXPECT_EQ(t["name"], "Table");
  // The widest kept row has four cells, so the two headings are padded with blanks to four.
  EXPECT_EQ(t["columns"].dump(), R"~(["Item","2026","",""])~");
  EXPECT_EQ(t["rows"].dump(), R"~([{"cells":["Sales","12","x","wide"],"marks":"(1)","page":2}])~")
      << "the repeated heading, blank rows and rows that aren't objects go";
  EXPECT_EQ(t["footnotes"].dump(), R"~([{"mark":"(1)","text":"Restated"}])~");
  // A doubt that isn't text is kept as text, 3 becoming "3"; a blank one is dropped.
  EXPECT_EQ(got["doubts"].dump(), R"~(["Blurred","3"])~");
  // Even an empty answer gets its four keys, so later steps can read them without checking.
  EXPECT_EQ(normalise_all(Record::object(), {0}).dump(), R"~({"document_type":"","values":[],"tables":[],"doubts":[]})~");
}

// Normalising drops malformed parts without an error, so a mistake in the shipped example would go
// unnoticed; counting its value, row, footnote and doubt brings it to light.
TEST(NormaliseAll, TheShippedExampleKeepsEveryPart) {
  Record got = normalise_all(parse_answer(all_section()["example"].get<std::string>()), {0});
  EXPECT_FALSE(got["document_type"].get<std::string>().empty());
  EXPECT_EQ(got["values"].size(), 1u);
  ASSERT_EQ(got["tables"].size(), 1u);
  EXPECT_EQ(got["tables"][0]["rows"].size(), 1u);
  EXPECT_FALSE(got["tables"][0]["rows"][0]["marks"].get<std::string>().empty());
  EXPECT_EQ(got["tables"][0]["footnotes"].size(), 1u);
  EXPECT_EQ(got["doubts"].size(), 1u);
}

// Rows get page 1 and no marks; a test that needs marks or footnotes sets them on the returned
// record.
Record table(const char* name, Cells columns, std::vector<Cells> rows, const char* note = "") {
  Record t = {{"name", name}, {"note", note}, {"columns", columns}, {"rows", Record::array()}, {"footnotes", Record::array()}};
  for (const Cells& r : rows) t["rows"].push_back({{"cells", r}, {"marks", ""}, {"page", 1}});
  return t;
}

Record answer(std::vector<Record> tables, Record values = Record::array(), Record doubts = Record::array(),
              const char* type = "") {
  return {{"document_type", type}, {"values", values}, {"tables", tables}, {"doubts", doubts}};
}

// One count per table, in order: {3} means the second table's row was joined to the first, {2, 1}
// that the tables stayed apart.
std::vector<size_t> row_counts(const Record& joined) {
  std::vector<size_t> counts;
  for (const Record& t : joined["tables"]) counts.push_back(t["rows"].size());
  return counts;
}

// Tables join when their names match apart from case, spacing and punctuation, they are equally
// wide, and the later headings are the same or blank. An equal first cell in both first rows, here
// "Cash", keeps them apart, as it suggests the sheet starts again with other figures.
TEST(MergeAll, JoinsTablesThatGoOn) {
  const Cells columns = {"Item", "2026", "2025"};
  Record first = answer({table("Balance sheet", columns, {{"Cash", "10", "9"}, {"Stock", "5", "4"}}, "")},
                        {{{"section", "A"}, {"label", "Total"}, {"value", "15"}, {"page", 1}}}, {"x"}, "");
  struct Case {
    const char* what;
    Record second;
    std::vector<size_t> counts;
  } cases[] = {
      {"same first cell: another date's sheet",
       answer({table("Balance sheet", columns, {{"Cash", "11", "10"}})}), {2, 1}},
      {"another first row: it goes on", answer({table("BALANCE  sheet!", columns, {{"Debtors", "3", "2"}}, "In £k")}),
       {3}},
      {"unnamed columns with the heading printed again",
       answer({table("Balance sheet", {"", "", ""}, {{"Item", "2026", "2025"}, {"Debtors", "3", "2"}})}), {3}},
      {"other columns", answer({table("Balance sheet", {"Item", "2027", "2026"}, {{"Debtors", "3", "2"}})}), {2, 1}},
      {"another width", answer({table("Balance sheet", {"Item", "2026"}, {{"Debtors", "3"}})}), {2, 1}},
      {"another name", answer({table("Income", columns, {{"Debtors", "3", "2"}})}), {2, 1}},
  };
  for (const Case& c : cases) {
    Record joined = merge_all({first, c.second});
    EXPECT_EQ(row_counts(joined), c.counts) << c.what;
  }
  // Cases are picked by position here and below, so a new case belongs after the first three or
  // these indexes must change.
  Record joined = merge_all({first, cases[1].second});
  // The first table has no note, so the joined one takes the note of its continuation.
  EXPECT_EQ(joined["tables"][0]["note"], "In £k");
  EXPECT_EQ(joined["tables"][0]["rows"][2]["cells"][0], "Debtors");
  // The heading printed again as a row is dropped in joining; otherwise the third row would start
  // with "Item".
  EXPECT_EQ(merge_all({first, cases[2].second})["tables"][0]["rows"][2]["cells"][0], "Debtors");
  EXPECT_EQ(merge_all({})["tables"].size(), 0u);
}

// Values are the same when section and label match regardless of case and the value's text is
// equal; the page doesn't count. The first one stays, hence page 1, while "15.00" is kept beside
// "15" because the texts differ. The document type comes from the second answer since the first
// has none.
TEST(MergeAll, KeepsValuesAndDoubtsOnce) {
  Record a = answer({}, {{{"section", "Summary"}, {"label", "Total"}, {"value", "15"}, {"unit", ""}, {"page", 1}}},
                    {"faint", "torn"}, "");
  Record b = answer({}, {{{"section", "SUMMARY"}, {"label", "total"}, {"value", "15"}, {"unit", ""}, {"page", 2}},
                         {{"section", "Summary"}, {"label", "Total"}, {"value", "15.00"}, {"unit", ""}, {"page", 2}}},
                    {"torn", "wet"}, "Report");
  Record joined = merge_all({a, b});
  EXPECT_EQ(joined["document_type"], "Report");
  ASSERT_EQ(joined["values"].size(), 2u);
  EXPECT_EQ(joined["values"][0]["page"], 1);
  EXPECT_EQ(joined["values"][1]["value"], "15.00");
  EXPECT_EQ(joined["doubts"].dump(), R"~(["faint","torn","wet"])~");
}

// "Fees" and "fees" join into one entry under the first spelling, and blank headings are kept as
// they are.
TEST(KnownTables, NamesTheJoinedTables) {
  EXPECT_EQ(known_tables({}).dump(), "[]");
  Record a = answer({table("Fees", {"Date", "Fee"}, {{"1 Jan", "2.00"}})});
  Record b = answer({table("fees", {"Date", "Fee"}, {{"2 Jan", "3.00"}}), table("Rates", {"", ""}, {{"x", "1"}})});
  EXPECT_EQ(known_tables({a, b}).dump(),
            R"~([{"name":"Fees","columns":["Date","Fee"]},{"name":"Rates","columns":["",""]}])~");
}

TEST(ExpandAll, MakesResultsWithTypedColumns) {
  Record marked = table("Fees", {"", "Label", "Amount", "Date", "Footnotes"},
                        {{"Card", "a", "1,200.00", "15/03/2026", "n"}, {"Cash", "b", "—", "16/03/2026", "m"}});
  // The mark on one row is what the extra footnotes column of this table has to show.
  marked["rows"][1]["marks"] = "(2)";
  marked["footnotes"] = {{{"mark", "(2)"}, {"text", "Waived"}}};
  Record joined = answer({marked, table("Plain", {"", ""}, {{"x", "1"}})},
                         {{{"section", "Summary"}, {"label", "Total"}, {"value", "15"}, {"unit", "GBP"}, {"page", 3}},
                          {{"section", "Summary"}, {"label", ""}, {"value", "4"}, {"unit", ""}, {"page", 0}},
                          {{"section", ""}, {"label", ""}, {"value", "5"}, {"unit", ""}, {"page", 0}}},
                         {"faint"}, "Statement");
  std::vector<ExtractResult> results = expand_all(joined);
  // One result for the loose values, then one for each of the two tables.
  ASSERT_EQ(results.size(), 3u);

  Record values = results[0].to_record();
  EXPECT_EQ(values["template"]["id"], "found_values");
  EXPECT_EQ(values["template"]["label"], all_section()["values_label"]);
  std::vector<std::string> keys;
  for (const Record& f : values["template"]["fields"]) keys.push_back(f["key"]);
  // A key comes from the label, or from the section when the label is blank, or is "value" when
  // both are.
  EXPECT_EQ(keys, (Cells{"total", "summary", "value"}));
  EXPECT_EQ(values["template"]["fields"][1]["label"], "Value");
  EXPECT_EQ(values["template"]["fields"][0]["unit"], "GBP");
  EXPECT_EQ(values["fields"]["total"].dump(), R"~({"value":"15","page":3})~");
  EXPECT_EQ(values["doubts"].dump(), R"~(["faint"])~");
  EXPECT_EQ(values["document_type"], "Statement");
  // The keys are gathered in iteration order, so this fixes where each part stands in the written
  // record, with the document type last.
  std::vector<std::string> order;
  for (const auto& [k, v] : values.items()) order.push_back(k);
  EXPECT_EQ(order, (Cells{"template", "fields", "rows", "doubts", "checks", "provider", "document_type"}));

  Record fees = results[1].to_record();
  EXPECT_EQ(fees["template"]["id"], "found");
  EXPECT_EQ(fees["template"]["footnotes"].size(), 1u);
  keys.clear();
  std::vector<std::string> types;
  for (const Record& c : fees["template"]["rows"]["columns"]) {
    keys.push_back(c["key"]);
    types.push_back(c["type"]);
  }
  // The blank first heading takes "label", which pushes the real "Label" to "label_2". In the same
  // way the document's own "Footnotes" column keeps its key and the added column of marks becomes
  // "footnotes_2".
  EXPECT_EQ(keys, (Cells{"label", "label_2", "amount", "date", "footnotes", "footnotes_2"}))
      << "every key of a table comes from one set";
  // "Amount" is a number column although one of its two cells is a dash; dates stay text.
  EXPECT_EQ(types, (Cells{"text", "text", "number", "text", "text", "text"}));
  EXPECT_EQ(fees["rows"][1]["cells"].dump(),
            R"~({"label":"Cash","label_2":"b","amount":"—","date":"16/03/2026","footnotes":"m","footnotes_2":"(2)"})~");
  // Doubts go with the values result and are not repeated for a table.
  EXPECT_TRUE(fees["doubts"].empty());
  EXPECT_EQ(fees["document_type"], "Statement");

  Record plain = results[2].to_record();
  // With no marks or footnotes, no column is added. A blank first heading stays blank, and a later
  // one is named by its position, counted from 1.
  EXPECT_EQ(plain["template"]["rows"]["columns"].dump(),
            R"~([{"key":"label","label":"","type":"text"},{"key":"column 2","label":"Column 2","type":"number"}])~");
  EXPECT_TRUE(expand_all(answer({})).empty());
}

}  // namespace
}  // namespace oz::extract
