/*
 * Feeds literal answers through parsing, normalising and merging, and compares the records that
 * come out, mostly as dumped JSON. Single values are checked apart from that, on tables that turn
 * one value into its text or its page number. The normalising and merging tests share one small
 * template, whose opening field keeps the first value and whose closing field keeps the last, so
 * their expected results hang on it.
 */
#include "extract/answers.h"

#include <gtest/gtest.h>

#include "base/errors.h"
#include "extract/templates.h"

namespace oz::extract {
namespace {

// The object may stand inside a code fence or prose, and a brace inside a string doesn't end it. A
// byte that isn't valid UTF-8 becomes U+FFFD. A top-level array is refused even though it holds
// objects, and 100,000 nested brackets must end in the same ValueError.
TEST(ParseAnswer, ReadsObjectsWhereverTheyStand) {
  struct Case {
    std::string text;
    const char* want;  // the object as JSON, or null when refused
  } cases[] = {
      {" {\"a\": 1} ", "{\"a\":1}"},
      {"```json\n{\"a\": [1, {\"b\": 2}]}\n```", "{\"a\":[1,{\"b\":2}]}"},
      {"Here it is: {\"a\": \"}\"} - done.", "{\"a\":\"}\"}"},
      {"{\"a\": \"caf\xe9\"}", "{\"a\":\"caf\xef\xbf\xbd\"}"},
      {"[{\"a\": 1}, {\"b\": 2}]", nullptr},
      {"<html><body>{oops}</body></html>", nullptr},
      {"", nullptr},
      {"   \n", nullptr},
      {"\xff\xfe{", nullptr},
      {"{\"a\": 1", nullptr},
      {"{\"a\": " + std::string(100000, '[') + std::string(100000, ']') + "}", nullptr},
      {std::string(100000, '{'), nullptr},
  };
  for (const Case& c : cases) {
    std::string shown = c.text.substr(0, 40);
    if (!c.want) {
      try {
        parse_answer(c.text);
        ADD_FAILURE() << "read " << shown;
      } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "not JSON") << shown;
      }
      continue;
    }
    EXPECT_EQ(parse_answer(c.text).dump(), c.want) << shown;
  }
}

// Whole doubles lose their decimals only where that is possible: -9.3e18 lies below the smallest
// int64, about -9.22e18, and keeps its exponent form.
TEST(TextOf, WritesValuesAsTheTableShowsThem) {
  struct Case {
    Record value;
    const char* text;
  } cases[] = {
      {nullptr, ""}, {true, "yes"}, {false, "no"}, {3.0, "3"}, {-2.0, "-2"}, {12.5, "12.5"},
      {7, "7"}, {1e300, "1e+300"}, {-9.3e18, "-9.3e+18"}, {" a \n\t b\u00a0 ", "a b"},
      {Record::array({1, "x"}), "[1,\"x\"]"},
  };
  for (const Case& c : cases) EXPECT_EQ(text_of(c.value), c.text) << c.value.dump();
}

// The pages sent are 0-based and the answer is 1-based, with 0 for no page: 3 with {1, 2, 3} is
// index 2, so it stays 3. When one page was sent, a wrong number such as 9 or -3 still gives that
// page, 4 + 1 = 5, but 0, words and 1e300 give 0.
TEST(PageOf, KeepsOnlyPagesThatWereSent) {
  struct Case {
    Record value;
    std::vector<int> pages;
    int want;
  } cases[] = {
      {3, {1, 2, 3}, 3},   {"2", {1, 2, 3}, 2},  {9, {1, 2, 3}, 0},     {9, {4}, 5},      {0, {4}, 0},
      {2.7, {1, 2}, 2},    {"x", {4}, 0},        {1e300, {4}, 0},       {-1e300, {4}, 0}, {-3, {1, 2}, 0},
      {-3, {4}, 5},        {nullptr, {4}, 0},    {"99999999999999999999999", {4}, 5},   {true, {4}, 0},
      {18446744073709551615u, {4}, 5},
  };
  for (const Case& c : cases) EXPECT_EQ(page_of(c.value, c.pages), c.want) << c.value.dump();
}

Record statement_template() {
  return {{"id", "t"},
          {"fields", {{{"key", "opening"}, {"merge", "first"}}, {{"key", "closing"}, {"merge", "last"}}}},
          {"rows", {{"columns", {{{"key", "date"}}, {{"key", "amount"}}}}}}};
}

TEST(Normalise, KeepsWhatTheTemplateAsks) {
  Record answer = Record::parse(R"({
    "fields": {"opening": "100.00", "closing": {"value": 3.0, "page": 7}, "stray": "x"},
    "rows": [{"date": "1 Jan", "amount": "5.00", "page": 2, "extra": 1}, {"date": " ", "amount": null},
             "not a row", {"amount": 12}],
    "doubts": ["Faint", "", null, 4]})");
  // Only page 2 was sent, so the closing value's page 7 becomes 2 and the bare opening value gets
  // 2 as well. The row without a page stays at 0, and the row with nothing but blanks is dropped.
  Record one = normalise(statement_template(), answer, {1});
  EXPECT_EQ(one["fields"].dump(), R"({"opening":{"value":"100.00","page":2},"closing":{"value":"3","page":2}})");
  EXPECT_EQ(one["rows"].dump(),
            R"([{"cells":{"date":"1 Jan","amount":"5.00"},"page":2},{"cells":{"date":"","amount":"12"},"page":0}])");
  EXPECT_EQ(one["doubts"].dump(), R"(["Faint","4"])");

  // Pages 5 to 7 were sent: the closing value's 7 is among them, the first row's 2 isn't.
  Record longer = normalise(statement_template(), answer, {4, 5, 6});
  EXPECT_EQ(longer["fields"]["opening"]["page"], 0) << "a bare value in a longer part has no page";
  EXPECT_EQ(longer["fields"]["closing"]["page"], 7);
  EXPECT_EQ(longer["rows"][0]["page"], 0);

  Record junk = normalise(statement_template(), Record::parse(R"({"fields": [1], "rows": {"a": 1}, "doubts": "x"})"), {0});
  EXPECT_EQ(junk.dump(),
            R"({"fields":{"opening":{"value":"","page":0},"closing":{"value":"","page":0}},"rows":[],"doubts":[]})");
  Record fields_only = {{"id", "f"}, {"fields", Record::array()}, {"rows", nullptr}};
  EXPECT_TRUE(normalise(fields_only, answer, {0})["rows"].empty());
}

TEST(Merge, JoinsPartsInPageOrder) {
  auto part = [](const char* opening, const char* closing, int page, Record doubts) {
    return Record{{"fields", {{"opening", {{"value", opening}, {"page", *opening ? page : 0}}},
                              {"closing", {{"value", closing}, {"page", *closing ? page : 0}}}}},
                  {"rows", {{{"cells", {{"date", std::to_string(page)}}}, {"page", page}}}},
                  {"doubts", doubts}};
  };
  // Blank values don't count as first or last: opening skips the blank first part for 10.00, and
  // closing keeps 90.00 although a blank part follows.
  Record joined = merge(statement_template(), {part("", "", 0, {"a"}), part("10.00", "20.00", 1, {"b", "a"}),
                                      part("", "", 5, Record::array()), part("11.00", "90.00", 9, {"b", "c"}),
                                      part("", "", 10, Record::array())});
  EXPECT_EQ(joined["fields"].dump(), R"({"opening":{"value":"10.00","page":1},"closing":{"value":"90.00","page":9}})");
  EXPECT_EQ(joined["rows"].size(), 5u);
  EXPECT_EQ(joined["rows"][3]["page"], 9);
  EXPECT_EQ(joined["doubts"].dump(), R"(["a","b","c"])");
  EXPECT_EQ(merge(statement_template(), {})["fields"]["closing"].dump(), R"({"value":"","page":0})");
}

}  // namespace
}  // namespace oz::extract
