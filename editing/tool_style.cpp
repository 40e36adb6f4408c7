/*
 * Reads the tool settings sent by the page into a ToolStyle whose sizes are within limits.
 * Unusable values mostly give way to defaults, so a tool still works with a partial record.
 */
#include "editing/tool_style.h"

#include <algorithm>

#include "document/fonts/font_names.h"
#include "editing/edit_coords.h"

namespace oz {

namespace {

// Sizes beyond these are no use on a page and would only make MuPDF work hard.
constexpr double MAX_WIDTH = 72, MAX_TEXT_SIZE = 400, MIN_TEXT_SIZE = 1;

// Zero and negative numbers count as not given: a size of -3 becomes 12 for text, while 0.2 is
// kept here and then raised to 1 by the clamp.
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
  // Text and marks read the same "size" key and differ only in their default.
  out.mark_size = std::clamp(number_or(style, "size", 14), MIN_TEXT_SIZE, MAX_TEXT_SIZE);
  if (style.contains("font") && style["font"].is_string())
    for (const NamedFont& f : kChoosableFonts)
      if (style["font"].get<std::string>() == f.name) out.face = f.code;
  return out;
}

}  // namespace oz
