// The arithmetic checks on small results written here: each case gives its lines word for word
// with the rows and fields they flag.
#include <gtest/gtest.h>

#include "extract/checks.h"

namespace oz::test {
namespace {

using extract::checks;

// The key serves as the label too, so a check that quotes a column's label shows its key.
Record columns(std::initializer_list<std::pair<const char*, const char*>> keys_types) {
  Record out = Record::array();
  for (auto& [key, type] : keys_types) out.push_back({{"key", key}, {"label", key}, {"type", type}});
  return out;
}

Record tmpl(const char* id, Record fields, Record cols) {
  return {{"id", id}, {"label", id}, {"fields", std::move(fields)}, {"rows", {{"columns", std::move(cols)}}}};
}

// Wraps plain values in the shape the checks read, everything on page 1. A key not given is left
// out altogether and not set to an empty text, so the cases also cover absent fields and cells.
Record result(Record fields, std::vector<std::vector<std::pair<const char*, const char*>>> rows) {
  Record out = {{"fields", Record::object()}, {"rows", Record::array()}};
  for (auto& [key, value] : fields.items()) out["fields"][key] = {{"value", value}, {"page", 1}};
  for (auto& cells : rows) {
    Record row = {{"cells", Record::object()}, {"page", 1}};
    for (auto& [key, text] : cells) row["cells"][key] = text;
    out["rows"].push_back(std::move(row));
  }
  return out;
}

// Has just the fields and columns that the bank checks work with. The labels matter, as the
// expected sentences quote them ("Not a number: Opening balance.").
const Record BANK = tmpl("bank_statement",
                         Record::array({{{"key", "opening_balance"}, {"label", "Opening balance"}, {"type", "money"}},
                                        {{"key", "closing_balance"}, {"label", "Closing balance"}, {"type", "money"}}}),
                         columns({{"money_in", "money"}, {"money_out", "money"}, {"balance", "money"}}));

// Keeps the four parts of a check as a plain list, so that a case can state them without keys and
// compare the whole answer at once, order included.
Record lines(const Record& got) {
  Record out = Record::array();
  for (const Record& c : got) out.push_back({c["level"], c["text"], c["rows"], c["fields"]});
  return out;
}

// Each case leaves out what it doesn't test: without a closing balance there is no line on the
// sum, and without balances in the rows there is none on how they follow. Flagged rows are
// 0-based, so 1 means the second row.
TEST(Checks, BankStatementSumsAndBalances) {
  struct Case {
    const char* name;
    Record fields;
    std::vector<std::vector<std::pair<const char*, const char*>>> rows;
    Record want;
  };
  // Worked through: newest first reads upwards, 150.00 - 20.00 = 130.00 and 130.00 - 5.00 =
  // 125.00. The misread 88.00 fits neither neighbour, but 90.00 - 10.00 - 10.00 = 70.00 clears the
  // row after it. With a row left out, 90.00 - 10.00 isn't 70.00, while 70.00 - 10.00 = 60.00
  // holds, so only the row after the gap is flagged. The word "ten" is flagged as an amount but
  // changes no balance, so 90.00 still follows from 90.00.
  const Case cases[] = {
      {"adds up", {{"opening_balance", "100.00"}, {"closing_balance", "130.00"}},
       {{{"money_in", "50.00"}, {"balance", "150.00"}}, {{"money_out", "20.00"}, {"balance", "130.00"}}},
       {{"ok", "The transactions add up: opening balance 100.00 + money in 50.00 - money out 20.00 = closing "
               "balance 130.00.", Record::array(), Record::array()},
        {"ok", "Each balance follows from the row before.", Record::array(), Record::array()}}},
      {"one apart", {{"opening_balance", "100.00"}, {"closing_balance", "131.00"}},
       {{{"money_in", "50.00"}}, {{"money_out", "20.00"}}},
       {{"bad", "The transactions don't add up: opening balance 100.00 + money in 50.00 - money out 20.00 = "
                "130.00, but the closing balance is 131.00 (1.00 apart). A row may be missing or misread.",
         Record::array(), Record::array({"closing_balance"})}}},
      {"newest first", {{"opening_balance", "100.00"}},
       {{{"money_out", "5.00"}, {"balance", "125.00"}}, {{"money_out", "20.00"}, {"balance", "130.00"}},
        {{"money_in", "50.00"}, {"balance", "150.00"}}},
       {{"ok", "Each balance follows from the row before (newest first).", Record::array(), Record::array()}}},
      // a misread balance flags its own row, not the one after it
      {"misread balance", {{"opening_balance", "100.00"}},
       {{{"money_out", "10.00"}, {"balance", "90.00"}}, {{"money_out", "10.00"}, {"balance", "88.00"}},
        {{"money_out", "10.00"}, {"balance", "70.00"}}, {{"money_out", "10.00"}, {"balance", "60.00"}}},
       {{"bad", "1 balance doesn't follow from the row before - check the flagged rows.", Record::array({1}),
         Record::array()}}},
      // a row left out flags the row after the gap
      {"row left out", {{"opening_balance", "100.00"}},
       {{{"money_out", "10.00"}, {"balance", "90.00"}}, {{"money_out", "10.00"}, {"balance", "70.00"}},
        {{"money_out", "10.00"}, {"balance", "60.00"}}},
       {{"bad", "1 balance doesn't follow from the row before - check the flagged rows.", Record::array({1}),
         Record::array()}}},
      // a dash is no payment; a word is no amount
      {"dash and word", {{"opening_balance", "n/a"}},
       {{{"money_in", "—"}, {"balance", "90.00"}}, {{"money_out", "ten"}, {"balance", "90.00"}}},
       {{"bad", "1 row with an amount that isn't a number - check the flagged rows.", Record::array({1}),
         Record::array()},
        {"bad", "Not a number: Opening balance.", Record::array(), Record::array({"opening_balance"})},
        {"ok", "Each balance follows from the row before.", Record::array(), Record::array()}}},
  };
  for (const Case& c : cases) EXPECT_EQ(lines(checks(BANK, result(c.fields, c.rows))), c.want) << c.name;
}

TEST(Checks, InvoiceAndPayslip) {
  Record invoice = tmpl("invoice",
                        Record::array({{{"key", "net"}, {"label", "Net"}, {"type", "money"}},
                                       {{"key", "vat"}, {"label", "VAT"}, {"type", "money"}},
                                       {{"key", "total"}, {"label", "Total"}, {"type", "money"}}}),
                        columns({{"quantity", "number"}, {"unit_price", "money"}, {"amount", "money"}}));
  // Three tolerances meet here. 29.99 + 6.00 = 35.99 misses 36.00 by a penny and is bad. The
  // items, 9.99 + 10.00 + 10.01 = 30.00, miss the net by a penny and only warn, since a discount
  // or delivery charge could explain it. And 3 × 3.33 = 9.99, so an amount of 10.00 passes as
  // rounding, while 10.01 is two pennies out and flags row 2.
  Record got = checks(invoice, result({{"net", "29.99"}, {"vat", "6.00"}, {"total", "36.00"}},
                                      {{{"quantity", "3"}, {"unit_price", "3.33"}, {"amount", "9.99"}},
                                       {{"quantity", "3"}, {"unit_price", "3.33"}, {"amount", "10.00"}},
                                       {{"quantity", "3"}, {"unit_price", "3.33"}, {"amount", "10.01"}}}));
  EXPECT_EQ(lines(got),
            Record({{"bad", "Net 29.99 + VAT 6.00 = 35.99, but the total is 36.00.", Record::array(),
                     Record::array({"net", "vat", "total"})},
                    {"warn", "The items add up to 30.00, but the net is 29.99 - there may be a discount or delivery "
                             "charge, or an item was misread.", Record::array(), Record::array()},
                    {"warn", "1 item where quantity × unit price isn't the amount - check the flagged rows.",
                     Record::array({2}), Record::array()}}));

  // The template does have a total deductions field; it is the result below that leaves its value
  // out.
  Record payslip = tmpl("payslip",
                        Record::array({{{"key", "gross_pay"}, {"label", "Gross pay"}, {"type", "money"}},
                                       {{"key", "total_deductions"}, {"label", "Total deductions"}, {"type", "money"}},
                                       {{"key", "net_pay"}, {"label", "Net pay"}, {"type", "money"}}}),
                        columns({{"payment", "money"}, {"deduction", "money"}}));
  // without a total deductions field, the rows' sum stands in for it
  got = checks(payslip, result({{"gross_pay", "2,000.00"}, {"net_pay", "1,600.00"}},
                               {{{"payment", "2,000.00"}}, {{"deduction", "300.00"}}, {{"deduction", "100.00"}}}));
  // 300.00 + 100.00 = 400.00 takes the place of the missing total, and 2,000.00 - 400.00 =
  // 1,600.00 agrees with the net pay.
  EXPECT_EQ(lines(got), Record({{"ok", "The payments add up to the gross pay 2,000.00.", Record::array(),
                                 Record::array()},
                                {"ok", "Gross pay 2,000.00 - deductions 400.00 = net pay 1,600.00.", Record::array(),
                                 Record::array()}}));
}

// Totals are told by their labels, and the tolerance depends on how the figures are written. In
// whole units 10 + 21 = 31 passes against a printed 30, and 30 + 5 - 2 = 33 is exact. With pence,
// 1.50 + 2.25 = 3.75 against 3.76 flags the sub-total, row 2. The total below it repeats 3.76 and
// isn't flagged, so one wrong subtotal gives one flag.
TEST(Checks, TotalsOfAFoundTable) {
  Record found = tmpl("found", Record::array(), columns({{"c1", "text"}, {"c2", "number"}}));
  // Turns label and figure pairs into rows of a text column and a number column, so each case
  // reads like the printed table.
  auto table = [&](std::vector<std::pair<const char*, const char*>> rows) {
    std::vector<std::vector<std::pair<const char*, const char*>>> r;
    for (auto& [label, figure] : rows) r.push_back({{"c1", label}, {"c2", figure}});
    return lines(checks(found, result(Record::object(), r)));
  };
  // in thousands, 1 unit out passes with its note; unnamed subtotals and "less" rows count
  EXPECT_EQ(table({{"Land", "10"}, {"Buildings", "21"}, {"Total current assets", "30"}, {"Cash", "5"},
                   {"Less provisions", "2"}, {"Total assets", "33"}}),
            Record({{"ok", "The 2 totals add up (to within rounding).", Record::array(), Record::array()}}));
  // 100 - 40 = 60 is the row without a label, which has to be taken as a subtotal: adding it as
  // one more item would give 130, not 70. Only the labelled total is counted in the sentence,
  // hence "The total".
  EXPECT_EQ(table({{"Cost", "100"}, {"Depreciation", "-40"}, {"", "60"}, {"Other", "10"}, {"Grand total", "70"}}),
            Record({{"ok", "The total adds up.", Record::array(), Record::array()}}));
  // with pence, 1 penny out is flagged
  EXPECT_EQ(table({{"Tea", "1.50"}, {"Cake", "2.25"}, {"Sub-total", "3.76"}, {"TOTALS", "3.76"}}),
            Record({{"warn", "1 total doesn't add up from the rows above - check the flagged rows (or a row may be "
                             "missing).", Record::array({2}), Record::array()}}));
  // no label column or no number column: no check
  Record numbers_only = tmpl("found", Record::array(), columns({{"c1", "number"}}));
  EXPECT_TRUE(checks(numbers_only, result(Record::object(), {{{"c1", "1"}}, {{"c1", "1"}}})).empty());
}

TEST(Checks, ValuesAgainstTables) {
  // The table travels as a whole result, template and rows together, because the check needs the
  // column types to find labels and figures. The rows are borrowed from what result() builds.
  Record table = {{"template", tmpl("table", Record::array(), columns({{"c1", "text"}, {"c2", "number"}}))},
                  {"rows", result(Record::object(), {{{"c1", "Total revenue"}, {"c2", "4,210"}},
                                                     {{"c1", "Staff costs"}, {"c2", "1,000"}},
                                                     {{"c1", "Year"}, {"c2", "2026"}}})["rows"]}};
  // The warning names the table by its label, and tmpl has set that to the bare id.
  table["template"]["label"] = "Table 1 · page 2";
  Record values = tmpl("found_values",
                       Record::array({{{"key", "revenue"}, {"label", "Revenue"}, {"type", "text"}},
                                      {{"key", "staff"}, {"label", "Staff costs"}, {"type", "text"}},
                                      {{"key", "year"}, {"label", "Year"}, {"type", "text"}}}),
                       Record::array());
  Record tables = Record::array({table});
  // Figures are compared by value and not by their text: $4,210 matches 4,210 and 1,000.00 matches
  // 1,000. "Revenue" finds the line "Total revenue", so labels needn't be equal. The year differs,
  // 2025 against 2026, yet gives neither a match nor a warning.
  EXPECT_EQ(lines(checks(values, result({{"revenue", "$4,210"}, {"staff", "1,000.00"}, {"year", "2025"}}, {}), tables)),
            Record({{"ok", "2 figures here match the same line in a table.", Record::array(), Record::array()}}));
  // Two digits swapped, 4,201 for 4,210, flag the field on the values' side. No rows are flagged,
  // as the line in question belongs to another result.
  EXPECT_EQ(lines(checks(values, result({{"revenue", "4,201"}}, {}), tables)),
            Record({{"warn", "Revenue is 4,201 here, but the line \"Total revenue\" in Table 1 · page 2 shows 4,210 - "
                             "one may be misread, or they're in different units.", Record::array(),
                     Record::array({"revenue"})}}));
}

TEST(Checks, EditsOfTheWrongShapeCountAsEmpty) {
  // Each level has something of the wrong type: a number for a field, a field without a page, text
  // for a row, text for cells and a number for a cell. The one readable value, the closing 1.00,
  // has no opening balance to be checked against, so no line comes out.
  Record edited = {{"fields", {{"opening_balance", 5}, {"closing_balance", {{"value", "1.00"}}}}},
                   {"rows", Record::array({"x", {{"cells", "y"}}, {{"cells", {{"balance", 3}}}}})}};
  EXPECT_TRUE(checks(BANK, edited).empty());
  // Even a template that is plain text must give no checks instead of an exception.
  EXPECT_TRUE(checks(Record("bank_statement"), edited).empty());
}

}  // namespace
}  // namespace oz::test
