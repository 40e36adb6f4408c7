// The columns of a run of aligned lines: cuts where the lines share white and show a column edge.
#pragma once

#include <vector>

#include "document/tables/aligned_lines.h"

namespace oz::tables::aligned {

// Cuts between columns: the middles of the x-ranges that (nearly) no word of the lines of
// several phrases covers, where the lines show a column edge. A word spanning columns in one
// line in ten does not close a gap.
std::vector<double> column_cuts(const std::vector<VisualLine>& lines, Run run, double x0, double x1);

// A column that holds something in only one line is no column: it joins its nearer neighbour.
void drop_lonely_columns(Columns& cols, const std::vector<VisualLine>& lines, Run run);

Columns columns_of(const std::vector<VisualLine>& lines, Run run);

// Below a heading, a column no heading word stands over is the rest of the column on its left
// (a gap inside left-aligned text that happens to line up) when it holds only text, or when no
// line sets its words apart from that column's ("TESCO STORES R41": a word space, figures or not).
void join_unheaded_columns(Columns& cols, const std::vector<VisualLine>& lines, Run run);

}  // namespace oz::tables::aligned
