// The page's lines tidied into edges: positions that nearly agree snapped together, collinear
// pieces joined, crumbs dropped.
#pragma once

#include <vector>

#include "document/tables/segments.h"

namespace oz::tables {

// Lines this close in position are one line (LibreOffice draws a border as several strokes a
// fraction of a point apart; a double rule is one edge of the grid).
inline constexpr double kSnap = 2.0;
// Collinear pieces with gaps up to this are one line; lines that stop this short of each other
// still meet.
inline constexpr double kJoin = 2.0;
// Shorter lines are marks, not rules.
inline constexpr double kMinEdge = 3.0;

struct Edges {
  std::vector<Segment> horizontal, vertical;  // each sorted by position, then start
};

std::vector<Segment> tidy(std::vector<Segment> lines);
Edges tidy(PageSegments segments);

}  // namespace oz::tables
