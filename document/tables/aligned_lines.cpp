/*
 * Measures a run of lines against the columns cut across it. Column reach is taken from body lines
 * only, and heading phrases are then matched to those spans rather than to the cuts. Nothing is
 * kept between calls; a run needs first <= last, both inside lines.
 */
#include "document/tables/aligned_lines.h"

#include <algorithm>
#include <cmath>

namespace oz::tables::aligned {

double left_of(const std::vector<VisualLine>& lines, Run run) {
  double x = lines[run.first].box.x0;
  for (size_t k = run.first; k <= run.last; ++k) x = std::min(x, lines[k].box.x0);
  return x;
}

double right_of(const std::vector<VisualLine>& lines, Run run) {
  double x = lines[run.first].box.x1;
  for (size_t k = run.first; k <= run.last; ++k) x = std::max(x, lines[k].box.x1);
  return x;
}

size_t body_first(const std::vector<VisualLine>& lines, Run run) {
  // A heading needs at least two lines below it, so shorter runs are all body.
  if (run.last - run.first < 2 || lines[run.first].any_digit) return run.first;
  for (size_t k = run.first + 1; k <= run.last; ++k)
    if (lines[k].any_digit) return run.first + 1;
  return run.first;
}

std::vector<Span> column_spans(const std::vector<VisualLine>& lines, Run run, const Columns& cols) {
  size_t n = cols.count();
  std::vector<Span> spans(n, {INFINITY, -INFINITY});
  for (size_t k = body_first(lines, run); k <= run.last; ++k) {
    for (const Rect& w : lines[k].words) {
      // Testing 1 unit inside each end keeps a word that slightly overshoots a cut in its column.
      size_t c = cols.of(w.x0 + 1);
      if (cols.of(w.x1 - 1) != c) continue;  // across a cut: no measure of one column
      spans[c] = {std::min(spans[c].x0, w.x0), std::max(spans[c].x1, w.x1)};
    }
  }
  // A column that no word measured still has its inverted start value and takes its edges instead.
  for (size_t c = 0; c < n; ++c)
    if (spans[c].x0 > spans[c].x1) spans[c] = {cols.edges[c], cols.edges[c + 1]};
  spans.front().x0 = cols.edges.front();
  spans.back().x1 = cols.edges.back();
  return spans;
}

double overlap(const Rect& r, const Span& s) { return std::min(r.x1, s.x1) - std::max(r.x0, s.x0); }

size_t named_column(const Rect& phrase, const std::vector<Span>& spans) {
  size_t best = spans.size();
  double most = 0;
  for (size_t c = 0; c < spans.size(); ++c)
    if (overlap(phrase, spans[c]) > most) most = overlap(phrase, spans[c]), best = c;
  if (best < spans.size()) return best;
  // With spans 0 to 20 and 60 to 90, a phrase at 30 to 50 overlaps neither (-10 each), so column 1
  // is named.
  for (size_t c = 0; c < spans.size(); ++c)
    if (spans[c].x0 >= phrase.x0) return c;
  return spans.size() - 1;
}

size_t across(const VisualLine& line, const Columns& cols) {
  return size_t(std::count_if(line.phrases.begin(), line.phrases.end(),
                              [&](const Phrase& p) { return cols.of(p.box.x0 + 1) != cols.of(p.box.x1 - 1); }));
}

}  // namespace oz::tables::aligned
