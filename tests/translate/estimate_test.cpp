/*
 * Checks how a choice of pages becomes counts and a price, with text pages, empty pages and
 * picture pages each treated differently.
 */
#include "translate/estimate.h"

#include <gtest/gtest.h>

namespace oz::translate {
namespace {

TEST(TranslateEstimate, CountsPagesTextAndPicturesAndPricesThem) {
  // Page 2 has 10 characters but is also a picture, and the rows count it as a picture with no
  // characters.
  std::vector<int> chars = {700, 0, 10, 0};
  std::set<int> pictures = {2, 3};
  Record prices{{"in", 3.0}, {"out", 15.0}};
  struct Row {
    const char* what;
    std::vector<int> pages;
    bool see;
    Record prices;
    Record want;
  };
  // Page 0: 700/3.5 + 350 = 550 in, 700/3 out; a picture seen: 350 + 1600 in, 700 out.
  std::vector<Row> rows = {
      {"text page priced", {0}, true, prices,
       Record{{"pages", 1}, {"chars", 700}, {"pictures", 0}, {"read_here", 0}, {"gbp", 0.0041}}},
      {"an empty page costs nothing", {1}, true, prices,
       Record{{"pages", 0}, {"chars", 0}, {"pictures", 0}, {"read_here", 0}, {"gbp", 0.0}}},
      {"pictures seen", {2, 3}, true, Record{{"in", 1.0}},
       Record{{"pages", 2}, {"chars", 0}, {"pictures", 2}, {"read_here", 0}, {"gbp", 0.0031}}},
      {"pictures read here", {1, 2, 3}, false, Record(),
       Record{{"pages", 2}, {"chars", 0}, {"pictures", 0}, {"read_here", 2}}},
      {"a price without in", {0}, true, Record{{"out", 15.0}},
       Record{{"pages", 1}, {"chars", 700}, {"pictures", 0}, {"read_here", 0}}},
  };
  // Prices are per million: (550 * 3 + 233.3 * 15) / 1000000 * 0.79 gives 0.0041. A missing "out"
  // adds nothing, but a missing "in" leaves "gbp" out altogether.
  for (const Row& row : rows)
    EXPECT_EQ(estimate(chars, row.pages, pictures, row.see, row.prices, 0.79), row.want) << row.what;
}

}  // namespace
}  // namespace oz::translate
