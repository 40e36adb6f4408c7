/*
 * Checks how printed figures become whole numbers of hundredths and back, and how cells and
 * columns are judged to hold figures. Most tests walk a table of text and expected result,
 * printing the text on failure to identify the case. The readers differ in strictness: cents takes
 * "1 234,56" and amount refuses it.
 */
#include "extract/amounts.h"

#include <gtest/gtest.h>

#include <random>

namespace oz::extract {
namespace {

constexpr std::optional<int64_t> NONE = std::nullopt;

// A third decimal rounds: 12.345 gives 1235, 12.994 gives 1299. A comma before three digits groups
// thousands (1,234 is 123400), before two it marks decimals (1,23 is 123). Two debit signs don't
// cancel: (12.00 DR) is -1200. Fifteen whole digits are read; sixteen give NONE, spaced or not.
TEST(Cents, ReadsAmountsAsPrinted) {
  struct Case {
    const char* text;
    std::optional<int64_t> want;
  } cases[] = {
      {"£1,234.50", 123450}, {"(12.00)", -1200}, {"12.00-", -1200}, {"12.00 DR", -1200},
      {"12,50", 1250}, {"1.234,5", 123450}, {"USD 40", 4000}, {"12.345", 1235},
      {"1 234,56", 123456}, {"1.2.3", NONE}, {"12 apples", NONE},
      {"12.00 CR", 1200}, {"(12.00 DR)", -1200}, {"(12.00) DR", -1200}, {"12.00 dr", -1200},
      {"1,23", 123}, {"1,234", 123400}, {"€ 1.234.567,89", 123456789}, {"1.234.567", NONE},
      {"12.999", 1300}, {"12.994", 1299}, {"GBP", NONE}, {"12 GBP", 1200}, {"12 kg", NONE},
      {"12 KGS", 1200}, {"GBP1,234.56", 123456}, {"−12.00", -1200}, {"–12.00", -1200},
      {"-£12.00", -1200}, {"£-12.00", -1200}, {"1\u00a0234,56", 123456}, {"1\u202f234\u202f567.00", 123456700},
      {"-", NONE}, {"()", NONE}, {"£", NONE}, {"", NONE}, {"  ", NONE},
      {"999999999999999.99", 99999999999999999}, {"1234567890123456", NONE},
      {"4111 1111 1111 1111", NONE}, {"1234567890123456789012345678901234567890", NONE},
      {".5", 50}, {"0.05", 5},
  };
  for (const Case& c : cases) EXPECT_EQ(cents(c.text), c.want) << c.text;
}

// -5 keeps its minus although its whole part is 0. INT64_MIN has no positive counterpart in
// int64_t, so plain negation would overflow.
TEST(Money, WritesGroupsAndHundredths) {
  EXPECT_EQ(money(123450), "1,234.50");
  EXPECT_EQ(money(-5), "-0.05");
  EXPECT_EQ(money(0), "0.00");
  EXPECT_EQ(money(100000000), "1,000,000.00");
  EXPECT_EQ(money(INT64_MIN), "-92,233,720,368,547,758.08");
}

TEST(Money, ReadsBackWhatItWrites) {
  std::mt19937_64 random(37);
  // The bounds are the largest amount the table above reads, 999999999999999.99, with either sign.
  std::uniform_int_distribution<int64_t> within(-99999999999999999, 99999999999999999);
  for (int i = 0; i < 2000; ++i) {
    // First -2 to 2, then draws shifted by 0 to 55 bits; unshifted, nearly all would be huge and
    // small amounts would go untried.
    int64_t x = i < 5 ? int64_t(i) - 2 : within(random) >> (random() % 56);
    EXPECT_EQ(cents(money(x)), x) << money(x);
  }
}

// A bare 2026 is refused because it may be a year; a currency, brackets, sign or decimals make a
// figure plain.
TEST(Amount, TakesOnlyWhatIsPlainlyAnAmount) {
  struct Case {
    const char* text;
    std::optional<int64_t> want;
  } cases[] = {
      {"$4,210", 421000}, {"(12.5)", -1250}, {"-3.00", -300}, {"1.234,56", 123456},
      {"GBP1,234.56", 123456}, {"−12.00", -1200}, {"£ 12.00", 1200}, {"12.00 USD", 1200},
      {"2026", NONE}, {"(408) 486-2000", NONE}, {"12%", NONE}, {"15/03/2026", NONE},
      {"ABC123", NONE}, {"12-34-56", NONE}, {"-", NONE}, {"()", NONE}, {"£", NONE}, {"1 234,56", NONE},
  };
  for (const Case& c : cases) EXPECT_EQ(amount(c.text), c.want) << c.text;
}

// "1.2k" needs a currency to count, while "(12.4) million" does not.
TEST(ScaledAmount, IsExactInDecimal) {
  struct Case {
    const char* text;
    std::optional<Record> want;
  } cases[] = {
      {"$500 million", Record(500000000)}, {"£1.2bn", Record(1200000000)},
      {"USD 3.5 billion", Record(3500000000)}, {"(12.4) million", Record(-12400000)},
      {"$1.2k", Record(1200)}, {"1.2k", std::nullopt}, {"2.5 M", std::nullopt},
      {"£0.1234k", Record(123.4)}, {"-$2 trillion", Record(-2000000000000)},
      {"£9,999,999 trillion", Record(9999999000000000000.0)}, {"$ 1.5 Thousand.", Record(1500)},
      {"five million", std::nullopt}, {"$500", std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<Record> got = scaled_amount(c.text);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.text;
    if (!got) continue;
    // Comparing printed text demands exact digits: 0.1234k must print as 123.4, with no tail of
    // binary rounding.
    EXPECT_EQ(got->dump(), c.want->dump()) << c.text;
  }
}

TEST(Nil, KnowsDashesForNothing) {
  for (const char* dash : {"—", "-", "$ —", "USD –", "(—)", " ― "}) EXPECT_TRUE(nil(dash)) << dash;
  for (const char* not_dash : {"- -", "", "0", "-1", "—x"}) EXPECT_FALSE(nil(not_dash)) << not_dash;
}

// Dashes support a column but blanks alone do not. Six figures in ten cells pass and four fail. A
// percent sign in the heading refuses even 12.00 and 13.00.
TEST(Numeric, JudgesColumnsOfFigures) {
  using Cells = std::vector<std::string>;
  struct Case {
    Cells cells;
    const char* heading;
    bool want;
  } cases[] = {
      {{"—", "—", "-", "12.00", "—", "1,200.50"}, "Paid", true},
      {{"—", "", "—"}, "Fees", true},
      {{"", ""}, "Fees", false},
      {{"1", "2", "3", "4", "5", "6", "a", "b", "c", "d"}, "", true},
      {{"1", "2", "3", "4", "a", "b", "c", "d", "e", "f"}, "", false},
      {{"12.00", "13.00"}, "Share %", false},
      {{"12.00", "5%"}, "Share", false},
      {{"1.234,56 €", "1 234,56", "£0.50"}, "Amount", true},
      {{"15/03/2026", "16/03/2026"}, "Date", false},
      {{"2026-03-15", "2026-03-16"}, "Date", false},
      {{"12-34-56", "20-00-00"}, "Sort code", false},
      {{"(408) 486-2000", "(212) 555-0100"}, "Phone", false},
      {{"000123", "004567"}, "Reference", false},
      {{"12345678901234567", "76543210987654321"}, "Account", false},
      {{"12.00-", "0.50"}, "Amount", true},
  };
  // The message reads the first cell, so a case needs at least one.
  for (const Case& c : cases) EXPECT_EQ(numeric(c.cells, c.heading), c.want) << c.heading << " " << c.cells[0];
}

}  // namespace
}  // namespace oz::extract
