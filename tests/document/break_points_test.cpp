// Break points for text MuPDF's layout would cut or drop.
#include <gtest/gtest.h>

#include "document/layout/break_points.h"

namespace oz {
namespace {

std::string marked(std::string text) {
  for (size_t at; (at = text.find("\u200B")) != std::string::npos;) text.replace(at, 3, "|");
  return text;
}

TEST(BreakPoints, OnlyUnspacedScriptsAndOverlongRunsGetThem) {
  std::string devanagari = "अ";  // a run of conjuncts with no space: no point may split a letter from its marks
  for (int i = 0; i < 60; ++i) devanagari += "क्षि";
  struct Case {
    std::string text, expected;
  } cases[] = {
      {"Plain words stay as they are, however many of them there are on a line.", ""},
      {"ภาษาไทยง่าย", "ภาษา|ไทย|ง่าย"},
      {std::string(70, 'x'), ""},
      {std::string(95, 'x'), std::string(30, 'x') + "|" + std::string(30, 'x') + "|" + std::string(30, 'x') + "|" +
                                 std::string(5, 'x')},
  };
  layout::BreakPoints points(85);
  for (const auto& c : cases) EXPECT_EQ(marked(points(c.text)), c.expected.empty() ? c.text : c.expected) << c.text;
  std::string cut = marked(points(devanagari));
  EXPECT_NE(cut, devanagari);
  for (size_t at = cut.find('|'); at != std::string::npos; at = cut.find('|', at + 1))
    EXPECT_EQ(cut.compare(at + 1, 3, "क"), 0) << cut.substr(at, 12);
}

}  // namespace
}  // namespace oz
