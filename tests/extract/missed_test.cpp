/*
 * Compares the figures an AI job returned with those printed on the pages, in both directions, on
 * small made-up texts with no service or PDF. Printed amounts that no result accounts for become
 * lines about a page, those lines pick the pages worth a second look, and a second reading is
 * spliced into the first answer. In the other direction, returned figures that aren't printed
 * where they were said to be get a line each. Page texts and lists of pages count from 0, while
 * rows, tables and lines count pages from 1, with 0 for no particular page.
 */
#include "extract/missed.h"

#include <gtest/gtest.h>

#include "extract/templates.h"

namespace oz::extract {
namespace {

// Each row must have five cells in the order date, description, money in, money out, balance,
// since they are read by index without a check. An empty string stands for a blank cell.
ExtractResult statement_result(const std::vector<std::pair<std::vector<std::string>, int>>& rows) {
  ExtractResult r;
  r.template_ = template_for("bank_statement");
  for (const auto& [cells, page] : rows)
    r.rows.push_back({{"cells", {{"date", cells[0]}, {"description", cells[1]}, {"money_in", cells[2]},
                                 {"money_out", cells[3]}, {"balance", cells[4]}}},
                      {"page", page}});
  return r;
}

// Puts the page after the sentence, as in "... @2", so that one comparison checks both the wording
// and the page a line points to.
std::vector<std::string> sentences(const Record& lines) {
  std::vector<std::string> out;
  for (const Record& l : lines) out.push_back(l["text"].get<std::string>() + " @" + std::to_string(l["page"].get<int>()));
  return out;
}

// Figures are in hundredths without their sign: 1,234.56 gives 123456 and −12.50 gives 1250. A
// whole number counts when it has brackets or a pound sign, as (4) and £12 do, but not bare like
// 2023. Percentages, units, versions and slashed numbers are left out. A lower-case word on the
// next line still reads as a unit after 7.5, while a capital starts something new and lets it
// count as 750.
TEST(PageFigures, ReadsAmountsButNotPlainNumbers) {
  struct Case {
    const char* text;
    std::vector<int64_t> figures;
  } cases[] = {
      {"Total 1,234.56", {123456}},
      {"In 2023, page 4 of 12", {}},
      {"Fee (4)\n£12", {400, 1200}},
      {"−12.50\n( £ 3.10 )", {1250, 310}},
      {"12.50% 3.5 kg 12.50 GBP", {}},
      {"v1.2 a/12.50 12.50/3", {}},
      {"Call 12.34 567-8901", {}},
      {"1,2345 and 7.5\nThen", {750}}, {"7.5\nthen", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(page_figures(c.text), c.figures) << c.text;
}

// Every row is placed on the first page, even when the table runs on to a later one.
FoundTable found(int first, int last, std::vector<std::vector<std::string>> rows) {
  FoundTable t;
  t.first = first;
  t.last = last;
  for (auto& cells : rows) t.rows.push_back({std::move(cells), first});
  return t;
}

TEST(Missed, TablesAndPagesMostlyAbsentFromTheResults) {
  std::vector<std::string> texts = {
      "Contents\nIntroduction 3\nAccounts 7\nNotes 12",
      "Fees 1,200.00 3,400.00 5,600.00 7,800.00",
      "Sales 10.50 20.50 30.50\nCosts 1.25",
  };
  // Its page numbers are bare whole numbers, which don't count as amounts, so the table has no
  // figures that could be missed.
  FoundTable contents = found(1, 1, {{"Introduction", "3"}, {"Accounts", "7"}, {"Notes", "12"}});
  FoundTable fees = found(2, 2, {{"Fees", "1,200.00", "3,400.00"}, {"More", "5,600.00", "7,800.00"}});
  // Accounts for 10.50 and 20.50 out of page 3's four figures. Half is enough to keep that page
  // quiet.
  ExtractResult got = statement_result({{{"1 May", "Sales", "10.50", "", "20.50"}, 3}});
  Record lines = missed({got}, {contents, fees}, texts, {0, 1, 2});
  // the contents table and page 3 (two of four figures read) give nothing; page 2 only once
  EXPECT_EQ(sentences(lines), (std::vector<std::string>{
                                  "Page 2: only 0 of the 4 figures in a table printed there were read - check that page. @2"}));
  EXPECT_EQ(lines[0]["pages"], Record({2}));

  // With no table given and just page 2 listed, the same four figures are reported by the page
  // check, so the sentence no longer speaks of a table.
  Record page_line = missed({got}, {}, texts, {1});
  EXPECT_EQ(sentences(page_line), (std::vector<std::string>{
                                      "Page 2: only 0 of the 4 figures printed there were read - check that page. @2"}));
  EXPECT_EQ(second_look_pages(page_line, {1}), std::vector<int>{1});
  EXPECT_TRUE(second_look_pages(page_line, {0, 2}).empty());  // a picture page is never reread
}

// Each result figure vouches for one printing, first on its own page: regular payments repeat.
TEST(Missed, FiguresCountAsAMultisetMatchedToTheirOwnPageFirst) {
  // Both pages print the same amounts, so a plain search for page 2's figures among page 1's rows
  // would find them all and hide that page 2 was never read.
  const std::vector<std::string> texts = {"Rent 50.00\nGym 20.00\nRent 50.00\nGym 20.00",
                                          "Rent 50.00\nGym 20.00\nRent 50.00\nGym 20.00"};
  const std::vector<std::string> unique = {"Rent 50.00\nGym 20.00\nTax 31.00\nFee 9.00",
                                           "Rent 51.00\nGym 21.00\nTax 32.00\nFee 8.00"};
  auto rows = [](const std::vector<std::string>& text_rows, int page) {
    std::vector<std::pair<std::vector<std::string>, int>> out;
    for (const std::string& amount : text_rows) out.push_back({{"1 May", "x", "", amount, ""}, page});
    return out;
  };
  // Takes its first list by value because it appends the second to it; the rows keep the page each
  // was given.
  auto both = [&](std::vector<std::pair<std::vector<std::string>, int>> a, std::vector<std::pair<std::vector<std::string>, int>> b) {
    a.insert(a.end(), b.begin(), b.end());
    return statement_result(a);
  };
  const std::vector<std::string> repeated = {"50.00", "20.00", "50.00", "20.00"};
  const std::string page_two = "Page 2: only 0 of the 4 figures printed there were read - check that page. @2";
  struct Case {
    const char* name;
    const std::vector<std::string>& texts;
    ExtractResult got;
    std::vector<std::string> lines;
  } cases[] = {
      {"repeated amounts, page 2 left out", texts, statement_result(rows(repeated, 1)), {page_two}},
      {"unique amounts, page 2 left out", unique, statement_result(rows({"50.00", "20.00", "31.00", "9.00"}, 1)), {page_two}},
      {"repeated amounts, both pages read", texts, both(rows(repeated, 1), rows(repeated, 2)), {}},
      {"rows given the wrong page still count", texts, both(rows(repeated, 1), rows(repeated, 0)), {}},
      {"one page's rows said to be the other's", texts, statement_result(rows({"50.00", "20.00", "50.00", "20.00", "50.00", "20.00", "50.00", "20.00"}, 1)), {}},
  };
  for (const Case& c : cases) {
    Record lines = missed({c.got}, {}, c.texts, {0, 1});
    EXPECT_EQ(sentences(lines), c.lines) << c.name;
    // Lines name page 2 while the pages to reread count from 0, hence 1. A case without lines must
    // ask for no second reading.
    EXPECT_EQ(second_look_pages(lines, {0, 1}), c.lines.empty() ? std::vector<int>{} : std::vector<int>{1}) << c.name;
  }

  // The expected line is the page's, not the table's: page 1's rows satisfy the table check, but
  // the page check still finds page 2 unread.
  FoundTable on_two = found(2, 2, {{"Rent", "50.00", "20.00"}, {"Rent", "50.00", "20.00"}});
  // page 1's rows may vouch for a table no other table claims them for, but page 1 claims them first
  EXPECT_EQ(sentences(missed({statement_result(rows(repeated, 1))}, {on_two}, texts, {0, 1})), (std::vector<std::string>{page_two}));
}

TEST(NotPrinted, FiguresMustBePrintedOnTheirPageOrNextToIt) {
  std::vector<std::string> texts = {"Card fee 480 (4)", "Coffee 12.00", "nothing here", "Rent 99.00"};
  // On page 1 the text 480 (4) vouches for 480.00, but its digits must not be run together into
  // 4,804. A figure one page off is accepted, as with the cake; the rent is said to be on page 2
  // but printed on page 4, which is too far.
  ExtractResult r = statement_result({
      {{"1 May", "Card fee", "", "4,804.00", "480.00"}, 1},
      {{"2 May", "Coffee", "", "12.00", ""}, 2},  // printed on its own page
      {{"3 May", "Cake", "", "12.00", ""}, 3},     // printed on the page before
      {{"4 May", "Rent", "", "99.00", ""}, 2},     // printed two pages away
  });
  EXPECT_EQ(sentences(not_printed({r}, texts, {0, 1, 2, 3})),
            (std::vector<std::string>{
                "4,804.00 (Bank statement, \"1 May\") isn't printed on page 1 - check it. @1",
                "99.00 (Bank statement, \"4 May\") isn't printed on page 2 - check it. @2"}));
  EXPECT_TRUE(not_printed({r}, texts, {2, 3}).empty());  // pages not read as text aren't compared

  ExtractResult many;
  many.template_ = template_for("bank_statement");
  // Seven rows from 70.00 to 76.00 and one field make eight unprinted figures. Five get a line of
  // their own, the field's first, and the sixth line sums up the remaining three with page 0, as
  // it belongs to no single page.
  for (int i = 0; i < 7; ++i)
    many.rows.push_back({{"cells", {{"description", "x"}, {"money_out", std::to_string(70 + i) + ".00"}}}, {"page", 1}});
  many.fields["closing_balance"] = {{"value", "1.00"}, {"page", 1}};
  Record lines = not_printed({many}, {"none"}, {0});
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0]["text"], "1.00 (Closing balance) isn't printed on page 1 - check it.");
  EXPECT_EQ(lines[5]["text"], "3 more figures aren't printed where they were said to be.");
  EXPECT_EQ(lines[5]["page"], 0);
}

TEST(NotPrinted, EuropeanGroupingsCountAsPrinted) {
  std::vector<std::string> texts = {"Saldo 1.234,56\nMiete 2 500,00\nStrom 1\u00a0020,10\nGas 3\u202f100,00"};
  // Values are matched by amount and not by spelling: 1234.56 finds 1.234,56, and 2.500,00 finds 2
  // 500,00. The last two texts group with a no-break space and a narrow no-break space, which must
  // work like a plain one.
  ExtractResult r = statement_result({{{"1.5.", "Saldo", "", "", "1234.56"}, 1},
                               {{"2.5.", "Miete", "", "2.500,00", ""}, 1},
                               {{"3.5.", "Strom", "", "1020,10", ""}, 1},
                               {{"4.5.", "Gas", "", "3.100,00", ""}, 1}});
  EXPECT_TRUE(not_printed({r}, texts, {0}).empty());
}

// Builds one answer of the service with values and no tables. Page 0 marks a value that was given
// no page.
Record values_answer(std::vector<std::pair<std::string, int>> values, std::string type = "") {
  Record a = {{"document_type", type}, {"values", Record::array()}, {"tables", Record::array()}, {"doubts", Record::array()}};
  for (auto& [v, page] : values) a["values"].push_back({{"section", ""}, {"label", "x"}, {"value", v}, {"unit", ""}, {"page", page}});
  return a;
}

// Flattens the pieces in order, so the result also shows whether a rereading landed between the
// pages around it.
std::vector<std::string> values_of(const std::vector<Record>& pieces) {
  std::vector<std::string> out;
  for (const Record& p : pieces)
    for (const Record& v : p["values"]) out.push_back(v["value"].get<std::string>() + "@" + std::to_string(v["page"].get<int>()));
  return out;
}

TEST(Splice, ARereadingReplacesItsPageOnlyWhenItHoldsMore) {
  std::vector<std::string> texts = {"1.00 2.00", "3.00 4.00 5.00", "6.00"};
  Record part = values_answer({{"9.99", 0}, {"1.00", 1}, {"3.00", 2}, {"6.00", 3}}, "statement");
  part["doubts"].push_back("unsure");
  // One answer that covered all three pages, so replacing the middle page means cutting it apart.
  std::vector<std::pair<std::vector<int>, Record>> first = {{{0, 1, 2}, part}};

  // The rereading of page 2 has three figures against one, so it wins. The answer becomes three
  // pieces: before, reread and after. The value without a page stays in the first piece, and so
  // does the doubt, which must not be repeated in the last.
  std::vector<Record> better = splice(first, {{1, values_answer({{"3.00", 2}, {"4.00", 2}, {"5.00", 2}})}}, texts);
  EXPECT_EQ(values_of(better), (std::vector<std::string>{"9.99@0", "1.00@1", "3.00@2", "4.00@2", "5.00@2", "6.00@3"}));
  ASSERT_EQ(better.size(), 3u);
  EXPECT_EQ(better[0]["document_type"], "statement");
  EXPECT_EQ(better[0]["doubts"].size(), 1u);
  EXPECT_EQ(better[2]["doubts"].size(), 0u);

  // One figure against one is no gain, so the first answer comes back whole and unsplit, even
  // though the rereading found a different amount.
  std::vector<Record> same = splice(first, {{1, values_answer({{"4.00", 2}})}}, texts);
  ASSERT_EQ(same.size(), 1u);
  EXPECT_EQ(same[0], part);
}

}  // namespace
}  // namespace oz::extract
