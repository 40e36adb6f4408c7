// The rows of a table among aligned lines: their edges (at the rules where the page draws them),
// the lines each row holds, and its cells.
#pragma once

#include <cmath>
#include <optional>
#include <vector>

#include "document/mupdf/page_frame.h"
#include "document/tables/aligned_lines.h"
#include "document/tables/segments.h"

namespace oz::tables::aligned {

struct Rows {
  std::vector<double> edges;  // top, boundaries, bottom
  bool ruled_above = false, ruled_below = false;
  double rule_x0 = INFINITY, rule_x1 = -INFINITY;  // how far the rules above and below reach
};

Rows row_edges(const std::vector<VisualLine>& lines, Run run, const std::vector<Segment>& rules, double x0, double x1);

// Each row's words into the columns; a word across a cut makes one cell over those columns.
std::vector<std::vector<std::optional<Rect>>> cells(const std::vector<VisualLine>& lines, Run run,
                                                    const Columns& cols, const Rows& rows);

}  // namespace oz::tables::aligned
