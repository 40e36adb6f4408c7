// The style record of the editor's tools, read and checked before the bridge lock.
#pragma once

#include <optional>
#include <string>

#include "base/record.h"
#include "base/text.h"

namespace oz {

struct ToolStyle {
  std::optional<Rgb> colour;  // none: the tool's own default
  double width = 1.5;
  double text_size = 12;
  double mark_size = 14;
  std::string face = "helv";  // the built-in code of the chosen face
  Rgb colour_or_black() const { return colour ? *colour : Rgb{0, 0, 0}; }
};

ToolStyle read_tool_style(const Record& style);

}  // namespace oz
