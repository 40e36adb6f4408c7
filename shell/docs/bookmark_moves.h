// Where bookmarks go when pages are deleted, copied, added or moved.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace oz {

// The bookmarks after a page operation on page i ("delete", "duplicate", "blank", or "move"
// to index `to`); other operations leave them as they are.
std::vector<int64_t> bookmarks_after(const std::vector<int64_t>& bookmarks, const std::string& op, int64_t i,
                                     int64_t to);

}  // namespace oz
