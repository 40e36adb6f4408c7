// What the steps of finding a table among aligned lines share: a run of lines, the columns
// cut across it, and where each column's words reach.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "document/tables/aligned_tables.h"
#include "document/tables/text_lines.h"

namespace oz::tables::aligned {

// Lines [first, last] that may form one table.
struct Run {
  size_t first, last;
};

inline bool close_below(const VisualLine& a, const VisualLine& b) {
  return b.box.y0 - a.box.y1 <= kMaxRowGap * std::max(a.height, b.height);
}

// A line of one phrase standing in one cell of `row`: starting where one of the row's phrases
// starts and ending before the next.
inline bool within_cell_of(const VisualLine& row, const VisualLine& line) {
  if (line.phrases.size() != 1) return false;
  const Rect& box = line.phrases[0].box;
  for (size_t i = 0; i < row.phrases.size(); ++i)
    if (box.x0 - row.phrases[i].box.x0 <= 1.0 && row.phrases[i].box.x0 - box.x0 <= 1.0)
      return i + 1 == row.phrases.size() || box.x1 < row.phrases[i + 1].box.x0;
  return false;
}

// A line that carries on one cell of the line above (the rest of a wrapped cell).
inline bool carries_on_cell(const VisualLine& above, const VisualLine& line) {
  return close_below(above, line) && within_cell_of(above, line);
}

// The run with the wrapped lines of its last row, up to line `end`.
inline Run with_wrapped_end(const std::vector<VisualLine>& lines, Run run, size_t end) {
  while (run.last < end && carries_on_cell(lines[run.last], lines[run.last + 1])) ++run.last;
  return run;
}

inline constexpr double kMaxWidth = 14400;  // PDF's largest page side

inline bool placeholder(const std::string& text) { return text == "\u2014" || text == "\u2013" || text == "-"; }

inline double middle_x(const Rect& r) { return (r.x0 + r.x1) / 2; }

inline bool digit_in(const std::string& text) { return text.find_first_of("0123456789") != std::string::npos; }

struct Columns {
  std::vector<double> edges;  // left edge, cuts, right edge
  size_t count() const { return edges.size() - 1; }
  size_t of(double x) const {
    size_t k = size_t(std::upper_bound(edges.begin() + 1, edges.end() - 1, x) - edges.begin()) - 1;
    return std::min(k, count() - 1);
  }
};

struct Span {
  double x0, x1;
};

double left_of(const std::vector<VisualLine>& lines, Run run);

double right_of(const std::vector<VisualLine>& lines, Run run);

// The first line of the table's body: a first line without figures over figures below is its
// heading, whose words sit where the layout puts them (left-aligned over right-aligned amounts),
// so the columns come from the body alone.
size_t body_first(const std::vector<VisualLine>& lines, Run run);

// How far each column reaches: from its words' leftmost edge to their rightmost, so that what
// stands in the white between columns (leader dots) belongs to no cell; the outer columns reach
// the table's sides.
std::vector<Span> column_spans(const std::vector<VisualLine>& lines, Run run, const Columns& cols);

double overlap(const Rect& r, const Span& s);

// The column a heading phrase names: the one its box overlaps most; over none, the first whose
// words start right of it (a left-aligned heading over right-aligned amounts), else the last.
size_t named_column(const Rect& phrase, const std::vector<Span>& spans);

// How many of the line's phrases run across a cut.
size_t across(const VisualLine& line, const Columns& cols);

}  // namespace oz::tables::aligned
