// A found table's header: the names of its columns and where they stand.
//
// The header lies outside the table when the nearest line of words above the table's box,
// no further above it than 1.5 times its own height, has every word within the table's width
// and inside one column, and fills at least half of the columns (two at least): a heading row
// printed without rules above a ruled body. Otherwise the table's first row is its header.
#pragma once

#include <vector>

#include "document/table_finder.h"
#include "document/text/page_text.h"

namespace oz::tables {

TableHeader find_header(const FoundTable& table, const std::vector<Word>& words);

}  // namespace oz::tables
