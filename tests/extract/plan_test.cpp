#include "extract/plan.h"

#include <gtest/gtest.h>

#include "extract/templates.h"

namespace oz::extract {
namespace {

using ai::Unit;

Record fields_only() { return template_for("own", {{"labels", {"Name", "Date", "Total"}}, {"list", false}}); }

TEST(PlanParts, PagesGoInOrderWithinThePageAndCharacterLimits) {
  struct Case {
    const char* name;
    std::vector<std::string> texts;
    std::set<int> pictures;
    std::vector<Unit> parts;
  } cases[] = {
      {"fields only: twelve pages a part", std::vector<std::string>(30, std::string(1000, 'a')), {},
       {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23}, {24, 25, 26, 27, 28, 29}}},
      {"a picture page counts 3000", {std::string(21001, 'a'), "x"}, {1}, {{0}, {1}}},
      {"blank pages are left out", {"a", " \n\t", "b"}, {}, {{0, 2}}},
      {"a page over the budget is a part alone", {"a", std::string(30000, 'a'), "b"}, {}, {{0}, {1}, {2}}},
  };
  for (const Case& c : cases) EXPECT_EQ(plan_parts(c.texts, c.pictures, fields_only()), c.parts) << c.name;

  std::string accented;
  for (int i = 0; i < 12000; ++i) accented += "\xC3\xA9";  // 12,000 letters in 24,000 bytes
  EXPECT_EQ(plan_parts({accented, std::string(12000, 'a')}, {}, fields_only()), (std::vector<Unit>{{0, 1}}));
  EXPECT_EQ(plan_parts(std::vector<std::string>(5, "a"), {}, template_for("all")).size(), 2u);  // four pages a part
}

TEST(Waves, EverythingInItRunsItsFirstPartAlone) {
  std::vector<Unit> parts = {{0}, {1}, {2}};
  ASSERT_EQ(waves(parts, true).size(), 2u);
  EXPECT_EQ(waves(parts, true)[0].units, std::vector<Unit>{{0}});
  EXPECT_EQ(waves(parts, true)[1].units, (std::vector<Unit>{{1}, {2}}));
  EXPECT_EQ(waves(parts, false).size(), 1u);
  EXPECT_EQ(waves({{0}}, true).size(), 1u);
  EXPECT_TRUE(waves({}, true).empty());
}

TEST(Estimate, CountsWhatGoesAndPricesItInPounds) {
  std::vector<std::string> texts = {std::string(3500, 'a'), std::string(3500, 'b'), "scan", "  "};
  Record prices = {{"in", 3}, {"out", 15}};
  struct Case {
    const char* name;
    bool sees;
    std::optional<Record> prices;
    Record expected;
  } cases[] = {
      // in: 7000 / 3.5 + 900 + 700; out: 250 + 1200 * 3; (3600 * 3 + 3850 * 15) / 1e6 * 0.79 = 0.054
      {"pictures read here", false, prices,
       {{"parts", 1}, {"chars", 7000}, {"pictures", 0}, {"read_here", 1}, {"pages", 3}, {"gbp", 0.05}}},
      // in: 7000 / 3.5 + 900 + 1600; (4500 * 3 + 3850 * 15) / 1e6 * 0.79 = 0.0563
      {"pictures seen", true, Record({{"in", 3}, {"out", 15}}),
       {{"parts", 1}, {"chars", 7000}, {"pictures", 1}, {"read_here", 0}, {"pages", 3}, {"gbp", 0.06}}},
      {"no out price", true, Record({{"in", 3}}),
       {{"parts", 1}, {"chars", 7000}, {"pictures", 1}, {"read_here", 0}, {"pages", 3}, {"gbp", 0.01}}},
      {"no prices", true, std::nullopt, {{"parts", 1}, {"chars", 7000}, {"pictures", 1}, {"read_here", 0}, {"pages", 3}}},
      {"no in price", true, Record({{"out", 15}}),
       {{"parts", 1}, {"chars", 7000}, {"pictures", 1}, {"read_here", 0}, {"pages", 3}}},
  };
  const std::set<int> pictures = {2};
  Record all = template_for("all");
  std::vector<Unit> parts = plan_parts(texts, pictures, all);
  for (const Case& c : cases) EXPECT_EQ(estimate(parts, texts, pictures, c.sees, all, c.prices, 0.79), c.expected) << c.name;
}

}  // namespace
}  // namespace oz::extract
