// Where a table among aligned lines starts and ends, and aligned text that is no table: forms,
// contents pages, running text.
#pragma once

#include <vector>

#include "document/tables/aligned_lines.h"
#include "document/tables/segments.h"

namespace oz::tables::aligned {

// Enough lines with enough filled columns, and not a form's labels.
bool looks_like_table(const std::vector<VisualLine>& lines, Run run, const Columns& cols, bool ruled);

// Titles to page numbers that never go down, at the right, with leader dots or section numbers
// in front: a table of contents.
bool table_of_contents(const std::vector<VisualLine>& lines, Run run, const Columns& cols);

// Most lines lead with dots to page numbers ("112–113", "39, 382"), and none to an amount: an
// index, or contents set in two columns.
bool index_lines(const std::vector<VisualLine>& lines, Run run);

// Lines at the top and bottom that don't share the table's columns are not part of it: a
// "Balance brought forward" line above the heading, a signature line under the table.
Run trimmed(const std::vector<VisualLine>& lines, Run run, const Columns& cols, const std::vector<Segment>& rules);

// A stretch in the middle of a paragraph: the lines right above and right below it are running
// text across its cuts (justified lines whose stretched gaps happen to line up for a few lines),
// and inside it no phrase starts or ends where those of most other lines do, as cells set
// left or right do.
bool inside_paragraph(const std::vector<VisualLine>& lines, Run run, const Columns& cols);

// A line of running text across the columns ends the table above it: the run is cut there.
std::vector<Run> split_at_prose(const std::vector<VisualLine>& lines, Run run);

}  // namespace oz::tables::aligned
