// Tables without vertical rules: phrases whose edges line up in columns over several lines
// (booktabs-style tables, spreadsheets printed without borders), bounded by horizontal rules
// where the page draws some.
#pragma once

#include <vector>

#include "document/table_finder.h"
#include "document/tables/segments.h"
#include "document/tables/text_lines.h"

namespace oz::tables {

// What it takes for aligned text to be a table: prose in two columns, lists and forms with
// labels stay out.
inline constexpr size_t kMinAlignedRows = 3;
inline constexpr size_t kMinAlignedColumns = 3;
// Lines further apart than this share of their height end a table.
inline constexpr double kMaxRowGap = 1.2;

// The cuts between the columns that the lines' words share white at, ascending, within the
// sides x0 and x1 (columns inside a ruled frame that draws no line between them).
std::vector<double> text_columns(const std::vector<VisualLine>& lines, double x0, double x1);

// The tables among the lines (header not yet looked at); `rules` are the page's horizontal edges.
std::vector<FoundTable> aligned_tables(const std::vector<VisualLine>& lines, const std::vector<Segment>& rules);

}  // namespace oz::tables
