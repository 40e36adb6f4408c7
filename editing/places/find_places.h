// Where a person is asked to sign: the rules over one page's text, drawn lines and fields,
// all in display points. A companion tablet application applies the same rules and numbers.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace oz {

constexpr double SIG_W = 200, SIG_H = 40;
constexpr double INI_W = 80, INI_H = 24;
constexpr int LABEL_MAX_WORDS = 8;
constexpr double RULE_MIN = 50;
constexpr double RULE_MAX_SHARE = 0.75;
constexpr double ABOVE_GAP = 24, BELOW_GAP = 30;
constexpr double ROOM_RIGHT = 100;

struct Box {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct PlaceWord {
  Box box;
  std::string text;  // UTF-8
};

struct PlaceRule {
  double x0 = 0, y = 0, x1 = 0;
};

struct PlaceField {
  Box box;
  std::string name;
};

struct Place {
  std::string kind;    // "signature" or "initials"
  Box rect;            // rounded to one decimal
  std::string label;
  std::string source;  // "field", "line" or "label"
};

struct LabelKind {
  size_t index = 0;
  std::string kind;
};

// The label word among a line's words and the kind it asks for.
std::optional<LabelKind> label_kind(const std::vector<std::string>& words);

std::vector<Place> find_places(const std::vector<std::vector<PlaceWord>>& lines, const std::vector<PlaceRule>& rules,
                               const std::vector<PlaceField>& fields, const std::vector<Box>& signed_boxes,
                               double page_w);

}  // namespace oz
