#include "editing/tool_style.h"

#include <algorithm>
#include <utility>

#include "editing/edit_coords.h"

namespace oz {

namespace {

constexpr std::pair<const char*, const char*> FACES[] = {
    {"Helvetica", "helv"}, {"Helvetica Bold", "hebo"}, {"Times", "tiro"},
    {"Times Bold", "tibo"}, {"Courier", "cour"},       {"Courier Bold", "cobo"}};

// Sizes beyond these are no use on a page and would only make MuPDF work hard.
constexpr double MAX_WIDTH = 72, MAX_TEXT_SIZE = 400, MIN_TEXT_SIZE = 1;

double number_or(const Record& style, const char* key, double fallback) {
  if (!style.contains(key) || style[key].is_null()) return fallback;
  double value = finite(style[key]);
  return value > 0 ? value : fallback;
}

}  // namespace

ToolStyle read_tool_style(const Record& style) {
  ToolStyle out;
  if (!style.is_object()) return out;
  if (style.contains("color") && style["color"].is_string()) {
    std::string hex = style["color"].get<std::string>();
    out.colour = hex_rgb(hex, {0, 0, 0});
  }
  out.width = std::min(number_or(style, "width", 1.5), MAX_WIDTH);
  out.text_size = std::clamp(number_or(style, "size", 12), MIN_TEXT_SIZE, MAX_TEXT_SIZE);
  out.mark_size = std::clamp(number_or(style, "size", 14), MIN_TEXT_SIZE, MAX_TEXT_SIZE);
  if (style.contains("font") && style["font"].is_string())
    for (const auto& [name, code] : FACES)
      if (style["font"].get<std::string>() == name) out.face = code;
  return out;
}

std::string normalise_text(const std::string& text) {
  static const std::pair<const char*, const char*> LIGATURES[] = {
      {"\xEF\xAC\x80", "ff"}, {"\xEF\xAC\x81", "fi"},  {"\xEF\xAC\x82", "fl"}, {"\xEF\xAC\x83", "ffi"},
      {"\xEF\xAC\x84", "ffl"}, {"\xEF\xAC\x85", "st"}, {"\xEF\xAC\x86", "st"}, {"\xC2\xA0", " "},
      {"\r\n", "\n"},          {"\r", "\n"}};
  std::string out = text;
  for (const auto& [from, to] : LIGATURES) {
    std::string f = from;
    for (size_t at = out.find(f); at != std::string::npos; at = out.find(f, at + std::string(to).size()))
      out.replace(at, f.size(), to);
  }
  return out;
}

}  // namespace oz
