// One CSV field as a workbook cell: a whole number, a decimal number or the text.
#pragma once

#include <optional>
#include <string>
#include <variant>

namespace oz {

using CoercedCell = std::variant<long long, double, std::string>;

// Trimmed, an optional "-" and digits is a whole number; an optional "-", digits, "." and
// digits a decimal; anything else, and numbers of more than 15 significant digits (which a
// workbook's numbers can't hold), the text as it came.
CoercedCell coerce_cell(const std::string& text);

// A figure as printed in a document: its value and the number format that shows it the same.
struct Figure {
  double value;
  std::string format;  // "#,##0.00", "0.0", ...
};

// An optional "-", digits (in groups of three after the first when commas separate them) and
// optionally "." and digits: "1,200.00" or "12.50". Plain whole numbers and anything else: none.
std::optional<Figure> figure_cell(const std::string& text);

}  // namespace oz
