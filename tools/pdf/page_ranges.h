// Page numbers as people type them ("1-3, 7, 10-").
#pragma once

#include <string>
#include <vector>

namespace oz {

// Zero-based page indexes in the order typed, repeats kept. Pieces are cut at runs of commas
// and white space; "a-b" with an empty side meaning 1 or the count. ToolError "Page range
// '<piece>' is outside 1-<count>" for pages that don't exist, and for a side that is not a
// whole number.
std::vector<int> parse_ranges(const std::string& text, int count);

}  // namespace oz
