// One CSV field as a workbook cell: a whole number, a decimal number or the text.
#pragma once

#include <string>
#include <variant>

namespace oz {

using CoercedCell = std::variant<long long, double, std::string>;

// Trimmed, an optional "-" and digits is a whole number; an optional "-", digits, "." and
// digits a decimal; anything else, and numbers of more than 15 significant digits (which a
// workbook's numbers can't hold), the text as it came.
CoercedCell coerce_cell(const std::string& text);

}  // namespace oz
