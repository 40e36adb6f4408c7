// Tables from ruled lines: edges that cross make a grid, the grid's closed boxes are cells.
#pragma once

#include <vector>

#include "document/table_finder.h"
#include "document/tables/edges.h"

namespace oz::tables {

// Every group of crossing edges whose closed boxes fill at least 2 rows and 2 columns, header
// not yet looked at. A slot that a larger (merged) box covers, or that no box closes, is missing.
std::vector<FoundTable> ruled_tables(const Edges& edges);

}  // namespace oz::tables
