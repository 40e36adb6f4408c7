/*
 * Checks where find_places puts signature and initials boxes on a page, and which word label_kind
 * takes as the label. One table holds the page content and the places expected from it, and a
 * single loop runs each case and compares the results by position, so the order of the places
 * counts too. A second, smaller table tries label_kind on bare lists of words.
 */
#include "editing/places/find_places.h"

#include <gtest/gtest.h>

namespace oz {
namespace {

using Lines = std::vector<std::vector<PlaceWord>>;

// A line of words at one height, 12 points high.
std::vector<PlaceWord> line(double y, std::vector<std::pair<std::string, std::pair<double, double>>> words) {
  std::vector<PlaceWord> out;
  for (auto& [text, xs] : words) out.push_back({{xs.first, y, xs.second, y + 12}, text});
  return out;
}

struct Expected {
  std::string kind;
  Box rect;
  // "line" for a rule or a run of blank characters, "label" for free room beside a label with a
  // colon, "field" for a given field.
  std::string source;
  std::string label;
};

struct Case {
  std::string name;
  Lines lines;
  // Given as x0, y, x1: a level line with no height.
  std::vector<PlaceRule> rules;
  std::vector<PlaceField> fields;
  std::vector<Box> signed_boxes;
  std::vector<Expected> places;
};

// Larger y is lower on the page. A signature box reaches from 40 points above its line to 3 below
// and is at most 200 wide: the rule at 680 from 72 to 300 gives 72, 640, 272, 683. Initials get 24
// above and at most 80 wide. The top stays a point under the label's line: a rule at 730 would
// start at 690, but the words end at 712, so it starts at 713.
TEST(FindPlaces, Rules) {
  // The page width limits the room beside a label: "Initials:" ends at 498 and its box runs from
  // 504 to 584, while "Signature:" ending at 540 has only 72 points left and gets none.
  const double W = 612;
  // Blanks inside a word are placed by their share of its characters, not bytes: "Sign:________"
  // is 13 characters over 130 points, so the blanks start after 5 of them, at 72 + 50 = 122. Three
  // ellipses and a colon over 40 points end the blank at 135 + 30 = 165.
  std::vector<Case> cases = {
      {"colon and a word of underscores",
       {line(700, {{"Signature:", {72, 130}}, {"____________", {135, 255}}})}, {}, {}, {},
       {{"signature", {135, 672, 255, 715}, "line", "Signature"}}},
      {"underscores inside the label word",
       {line(700, {{"Sign:________", {72, 202}}})}, {}, {}, {},
       {{"signature", {122, 672, 202, 715}, "line", "Sign"}}},
      {"please sign is no label", {line(700, {{"Please", {72, 110}}, {"sign", {112, 140}}})}, {{150, 712, 400}}, {}, {}, {}},
      {"please sign here beside a rule",
       {line(700, {{"Please", {72, 110}}, {"sign", {112, 140}}, {"here", {142, 170}}})}, {{175, 711, 500}}, {}, {},
       {{"signature", {175, 671, 375, 714}, "line", "Please sign here"}}},
      {"initial here beside a rule",
       {line(700, {{"Initial", {72, 110}}, {"here", {112, 140}}})}, {{145, 712, 400}}, {}, {},
       {{"initials", {145, 688, 225, 715}, "line", "Initial here"}}},
      {"rule 20 points above", {line(700, {{"Signed", {72, 110}}})}, {{72, 680, 300}}, {}, {},
       {{"signature", {72, 640, 272, 683}, "line", "Signed"}}},
      {"rule 40 points above", {line(700, {{"Signed", {72, 110}}})}, {{72, 660, 300}}, {}, {}, {}},
      {"rule below, top kept under the line", {line(700, {{"Signature", {72, 130}}})}, {{72, 730, 300}}, {}, {},
       {{"signature", {72, 713, 272, 733}, "line", "Signature"}}},
      {"too short and too long rules", {line(700, {{"Signature", {72, 130}}})}, {{140, 712, 180}, {20, 712, 500}}, {}, {}, {}},
      {"signature colon without room", {line(700, {{"Signature:", {480, 540}}})}, {}, {}, {}, {}},
      {"initials colon with 90 points of room", {line(700, {{"Initials:", {440, 498}}})}, {}, {}, {},
       {{"initials", {504, 688, 584, 715}, "label", "Initials"}}},
      {"room taken by another line's word",
       {line(700, {{"Signature:", {72, 130}}}), line(690, {{"Date", {200, 230}}})}, {}, {}, {}, {}},
      {"field and label over one spot",
       {line(700, {{"Signature:", {72, 130}}, {"____________", {135, 255}}})}, {}, {{{135, 675, 335, 715}, "Sig1"}}, {},
       {{"signature", {135, 675, 335, 715}, "field", "Sig1"}}},
      {"under a stamp", {line(700, {{"Signature:", {72, 130}}, {"____________", {135, 255}}})}, {}, {},
       {{130, 660, 300, 720}}, {}},
      {"three ellipses alone are no blank", {line(700, {{"Signature", {72, 130}}, {"\u2026\u2026\u2026", {135, 165}}})},
       {}, {}, {}, {}},
      {"three ellipses in a longer word",
       {line(700, {{"Signature", {72, 130}}, {"\u2026\u2026\u2026:", {135, 175}}})}, {}, {}, {},
       {{"signature", {135, 672, 165, 715}, "line", "Signature"}}},
      {"a line of nine words is no label",
       {line(700, {{"a", {0, 1}}, {"b", {2, 3}}, {"c", {4, 5}}, {"d", {6, 7}}, {"e", {8, 9}}, {"f", {10, 11}},
                   {"g", {12, 13}}, {"h", {14, 15}}, {"Signature", {20, 60}}})},
       {{65, 712, 300}}, {}, {}, {}},
      {"a blank serves one label",
       {line(700, {{"Signature", {72, 130}}}), line(716, {{"Initials", {72, 130}}})}, {{140, 712, 400}}, {}, {},
       {{"signature", {140, 672, 340, 715}, "line", "Signature"}}},
      // tops 18 and 14 share a row (4.5 and 3.5 both round to 4), so the left one comes first
      {"rows round halves to even", {}, {}, {{{300, 14, 400, 54}, "B"}, {{50, 18, 150, 58}, "A"}}, {},
       {{"signature", {50, 18, 150, 58}, "field", "A"}, {"signature", {300, 14, 400, 54}, "field", "B"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto places = find_places(c.lines, c.rules, c.fields, c.signed_boxes, W);
    // An ASSERT, since the loop below indexes the expected places by the same k; a wrong count
    // ends the whole test, later cases included.
    ASSERT_EQ(places.size(), c.places.size());
    for (size_t k = 0; k < places.size(); ++k) {
      const Place& p = places[k];
      const Expected& e = c.places[k];
      EXPECT_EQ(p.kind, e.kind);
      EXPECT_EQ(p.source, e.source);
      EXPECT_EQ(p.label, e.label);
      EXPECT_DOUBLE_EQ(p.rect.x0, e.rect.x0);
      EXPECT_DOUBLE_EQ(p.rect.y0, e.rect.y0);
      EXPECT_DOUBLE_EQ(p.rect.x1, e.rect.x1);
      EXPECT_DOUBLE_EQ(p.rect.y1, e.rect.y1);
    }
  }
}

// Case and surrounding punctuation don't matter, so "(INITIALS)" is a label, but the word must
// match whole: "Signatory" and "Signé" are none. "Please sign" needs "here" after it to count.
TEST(FindPlaces, LabelKind) {
  struct Row {
    std::vector<std::string> words;
    int index;  // -1: no label
    std::string kind;
  };
  for (const Row& r : std::vector<Row>{{{"Please", "sign"}, -1, ""},
                                       {{"Please", "sign", "here"}, 1, "signature"},
                                       {{"Sign", "below."}, 0, "signature"},
                                       {{"Sign:"}, 0, "signature"},
                                       {{"Date", "(INITIALS)"}, 1, "initials"},
                                       {{"Signatory"}, -1, ""},
                                       {{"Signé"}, -1, ""},
                                       {{"Initial", "here"}, 0, "initials"}}) {
    auto got = label_kind(r.words);
    ASSERT_EQ(got.has_value(), r.index >= 0) << r.words.back();
    if (got) {
      // The index points at the label word itself, not at the start of the phrase: 1 in "Please
      // sign here".
      EXPECT_EQ(int(got->index), r.index);
      EXPECT_EQ(got->kind, r.kind);
    }
  }
}

}  // namespace
}  // namespace oz
