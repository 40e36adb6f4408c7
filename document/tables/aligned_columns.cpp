#include "document/tables/aligned_columns.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace oz::tables::aligned {

namespace {

constexpr double kBin = 0.25;       // resolution of the column search, in points
constexpr double kMinGutter = 1.0;  // narrowest white gap between columns
constexpr double kAlign = 1.0;      // edges this close line up

// How many of the values agree within kAlign with one of them.
size_t most_aligned(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t best = 0;
  for (size_t a = 0, b = 0; b < values.size(); ++b) {
    while (values[b] - values[a] > kAlign) ++a;
    best = std::max(best, b - a + 1);
  }
  return best;
}

// A currency sign set apart from its amount ("-12,50 €", "£ 4.00") belongs to the amount.
bool currency_sign(const std::string& text) {
  static const char* const signs[] = {"\u20AC", "$", "\u00A3", "\u00A5", "EUR", "GBP", "USD", "CHF"};
  return std::any_of(std::begin(signs), std::end(signs), [&](const char* s) { return text == s; });
}

bool agree(const std::vector<double>& values) {
  auto [least, most] = std::minmax_element(values.begin(), values.end());
  return *most - *least <= kAlign;
}

// Words of one cell ("02 Mar 2026", "TESCO STORES 2041") share white only where the words before
// it are the same in every line: they start at one place and leave the same word space. Amounts
// set right against left-aligned text also leave a narrow even gap, but start where their widths
// put them.
// gaps: the word spaces the lines leave there, where they leave no wider gap.
bool in_one_cell(const std::vector<double>& gaps, const std::vector<double>& starts_before) {
  return gaps.size() >= 2 && agree(gaps) && agree(starts_before);
}

// A white gap is a column cut when the lines show it: most of them leave a wide gap there, or
// the words beside it line up (right-aligned amounts next to left-aligned text leave only a
// space between them, but their edges agree line after line).
// The heading marks a cut when one of its words ends where the words left of it end (set right)
// or starts where the words right of it start (set left), and none of its words covers it: 1
// for the left side, 2 for the right, 3 for both.
int heading_marks(const VisualLine& heading, double cut, const std::vector<double>& rights,
                  const std::vector<double>& lefts) {
  auto common = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  if (rights.empty()) return 0;
  double right = common(rights), left = common(lefts);
  bool ends = false, starts = false;
  for (const Rect& w : heading.words) {
    if (w.x0 < cut && w.x1 > cut) return 0;
    ends = ends || std::fabs(w.x1 - right) <= 2 * kAlign;
    starts = starts || std::fabs(w.x0 - left) <= 2 * kAlign;
  }
  return int(ends) + 2 * int(starts);
}

bool lines_show_cut(const std::vector<VisualLine>& lines, Run run, double cut) {
  size_t both = 0, wide = 0, signs_left = 0, signs_right = 0;
  std::vector<double> lefts, rights, gaps, starts_before;
  std::vector<std::string> texts_before;
  bool dashed = false;
  size_t body = body_first(lines, run);
  for (size_t k = body; k <= run.last; ++k) {
    const std::vector<Rect>& words = lines[k].words;
    size_t after = 0;
    while (after < words.size() && (words[after].x0 + words[after].x1) / 2 < cut) ++after;
    if (after == 0 || after == words.size()) continue;
    const Rect& left = words[after - 1];
    const Rect& right = words[after];
    ++both;
    // a sign goes with the nearer of its neighbours: "4,00 € | 7,50 €" is a cut, "4,00 | €" not
    auto gap = [&](size_t a) { return words[a + 1].x0 - words[a].x1; };
    signs_left += currency_sign(lines[k].texts[after - 1]) && (after < 2 || gap(after - 1) <= gap(after - 2));
    signs_right += currency_sign(lines[k].texts[after]) && (after + 1 >= words.size() || gap(after - 1) <= gap(after));
    bool is_wide = right.x0 - left.x1 > kPhraseGap * lines[k].height;
    wide += is_wide;
    rights.push_back(left.x1);
    lefts.push_back(right.x0);
    if (is_wide) continue;
    gaps.push_back(right.x0 - left.x1), starts_before.push_back(left.x0);
    texts_before.push_back(lines[k].texts[after - 1]);
    // a dash stands for an amount: a cell of its own
    dashed = dashed || placeholder(lines[k].texts[after - 1]) || placeholder(lines[k].texts[after]);
  }
  if (both == 0 || signs_left == both || signs_right == both) return false;
  // Words that differ line by line but start alike and leave the same space (right-aligned dates
  // of one width beside left-aligned text) are two columns when the heading says so.
  bool same_words = std::all_of(texts_before.begin(), texts_before.end(), [&](const std::string& t) { return t == texts_before[0]; });
  // The same word on every line (a fee, a rate) beside the next column needs the heading on both sides.
  int marks = body > run.first ? heading_marks(lines[run.first], cut, rights, lefts) : 0;
  bool headed = same_words ? marks == 3 : marks > 0;
  // a column set left starts at one place on every line, however far the text before it reaches
  bool set_left = 2 * wide >= both && most_aligned(lefts) == both;
  if (!dashed && !headed && !set_left && in_one_cell(gaps, starts_before)) return false;
  size_t needed = std::max<size_t>(3, (both + 1) / 2);
  // one line's wide gap is no column: a justified line stretches a space after a full stop
  return (wide >= 2 && 2 * wide >= both) || most_aligned(lefts) >= needed || most_aligned(rights) >= needed;
}

// A cut in the body's white [from, to] moved off the heading's words where the white allows:
// a heading set left over right-aligned amounts starts left of the white's middle.
double off_heading(const std::vector<VisualLine>& lines, Run run, double cut, double from, double to) {
  if (body_first(lines, run) == run.first) return cut;
  // a heading word that starts in the white starts its column ("Paid in" over amounts set right)
  double first_start = INFINITY;
  for (const Rect& w : lines[run.first].words)
    if (w.x0 - 0.5 > from && w.x0 < to) first_start = std::min(first_start, w.x0);
  if (first_start < INFINITY) return first_start - 0.5;
  for (const Rect& w : lines[run.first].words) {
    if (!(w.x0 < cut && w.x1 > cut)) continue;
    if (w.x0 - 0.5 > from) return w.x0 - 0.5;
    if (w.x1 + 0.5 < to) return w.x1 + 0.5;
  }
  return cut;
}

// The white [from, to] that few lines cover, as gaps: words lying wholly inside it (a column
// that only a few rows fill, such as money paid in) leave a gap on each side of them.
std::vector<std::pair<double, double>> whites_around_few(const std::vector<VisualLine>& lines, Run run, double from,
                                                         double to) {
  double lo = INFINITY, hi = -INFINITY;
  for (size_t k = body_first(lines, run); k <= run.last; ++k) {
    if (lines[k].phrases.size() < 2) continue;
    for (const Rect& w : lines[k].words)
      if (w.x0 > from + kMinGutter && w.x1 < to - kMinGutter) lo = std::min(lo, w.x0), hi = std::max(hi, w.x1);
  }
  if (!(lo < hi)) return {{from, to}};
  return {{from, lo}, {hi, to}};
}

// Heading phrases that start in the white right of a cut with another heading phrase between:
// each heads a column the body leaves empty here (a fee charged on no line of this page).
std::vector<double> further_headings(const std::vector<VisualLine>& lines, Run run, double cut, double to) {
  std::vector<double> starts;
  if (body_first(lines, run) == run.first) return starts;
  const std::vector<Phrase>& phrases = lines[run.first].phrases;
  for (const Phrase& p : phrases) {
    if (!(p.box.x0 > cut + kMinGutter && p.box.x0 < to)) continue;
    bool between = std::any_of(phrases.begin(), phrases.end(),
                               [&](const Phrase& q) { return q.box.x0 > cut && q.box.x1 < p.box.x0; });
    if (between) starts.push_back(p.box.x0);
  }
  std::sort(starts.begin(), starts.end());
  return starts;
}

}  // namespace

std::vector<double> column_cuts(const std::vector<VisualLine>& lines, Run run, double x0, double x1) {
  size_t bins = size_t(std::ceil((x1 - x0) / kBin)) + 1;
  std::vector<int> cover(bins, 0);
  int several = 0;
  for (size_t k = body_first(lines, run); k <= run.last; ++k) {
    if (lines[k].phrases.size() < 2) continue;
    ++several;
    for (const Rect& w : lines[k].words) {
      size_t from = size_t(std::max(0.0, std::floor((w.x0 - x0) / kBin)));
      size_t to = std::min(bins, size_t(std::ceil((w.x1 - x0) / kBin)));
      for (size_t b = from; b < to; ++b) ++cover[b];
    }
  }
  int allowance = several / 10;
  std::vector<double> cuts;
  size_t b = 0;
  while (b < bins) {
    if (cover[b] > allowance) {
      ++b;
      continue;
    }
    size_t end = b;
    while (end < bins && cover[end] <= allowance) ++end;
    double from = x0 + kBin * double(b), to = x0 + kBin * double(end);
    if (b > 0 && end < bins)
      for (auto [lo, hi] : whites_around_few(lines, run, from, to)) {
        double cut = (lo + hi) / 2;
        if (hi - lo >= kMinGutter && lines_show_cut(lines, run, cut)) {
          double at = off_heading(lines, run, cut, lo, hi);
          cuts.push_back(at);
          for (double start : further_headings(lines, run, at, hi)) cuts.push_back(start - 0.5);
        }
      }
    b = end;
  }
  return cuts;
}

void drop_lonely_columns(Columns& cols, const std::vector<VisualLine>& lines, Run run) {
  bool changed = true;
  while (changed && cols.count() > 1) {
    changed = false;
    size_t n = cols.count();
    std::vector<int> lines_in(n, 0);
    std::vector<double> lo(n, INFINITY), hi(n, -INFINITY);
    std::vector<bool> heading_only(n, false);  // a heading over a column this run leaves empty
    bool headed = body_first(lines, run) > run.first;
    for (size_t k = run.first; k <= run.last; ++k) {
      std::vector<bool> hit(n, false);
      for (const Rect& w : lines[k].words) {
        size_t c = cols.of(middle_x(w));
        hit[c] = true;
        lo[c] = std::min(lo[c], w.x0);
        hi[c] = std::max(hi[c], w.x1);
      }
      for (size_t c = 0; c < n; ++c) {
        lines_in[c] += hit[c];
        if (k == run.first) heading_only[c] = headed && hit[c];
      }
    }
    for (size_t c = 0; c < n && !changed; ++c) {
      if (lines_in[c] >= 2 || (heading_only[c] && lines_in[c] == 1)) continue;
      double left_gap = c > 0 ? lo[c] - hi[c - 1] : INFINITY;
      double right_gap = c + 1 < n ? lo[c + 1] - hi[c] : INFINITY;
      cols.edges.erase(cols.edges.begin() + long(left_gap <= right_gap ? c : c + 1));
      changed = true;
    }
  }
}

namespace {

// Which columns each body line fills, and whether a column holds nothing but dashes.
struct Filling {
  std::vector<std::vector<bool>> lines;
  std::vector<bool> dashes_only;
};

Filling filling(const Columns& cols, const std::vector<VisualLine>& lines, Run run) {
  Filling f{{}, std::vector<bool>(cols.count(), true)};
  std::vector<bool> any(cols.count(), false);
  for (size_t k = body_first(lines, run); k <= run.last; ++k) {
    std::vector<bool> hit(cols.count(), false);
    for (size_t w = 0; w < lines[k].words.size(); ++w) {
      size_t c = cols.of(middle_x(lines[k].words[w]));
      hit[c] = any[c] = true;
      if (!placeholder(lines[k].texts[w])) f.dashes_only[c] = false;
    }
    f.lines.push_back(std::move(hit));
  }
  for (size_t c = 0; c < cols.count(); ++c) f.dashes_only[c] = f.dashes_only[c] && any[c];
  return f;
}

// A dash where a line has no amount is set left while the amounts are set right: the dashes
// seem a column of their own. They join the neighbour that is never filled on their lines.
void join_dashes_to_their_column(Columns& cols, const std::vector<VisualLine>& lines, Run run) {
  for (bool changed = true; changed && cols.count() > 1;) {
    changed = false;
    Filling f = filling(cols, lines, run);
    auto apart = [&](size_t a, size_t b) {
      return std::none_of(f.lines.begin(), f.lines.end(), [&](const std::vector<bool>& hit) { return hit[a] && hit[b]; });
    };
    for (size_t c = 0; c < cols.count() && !changed; ++c) {
      if (!f.dashes_only[c]) continue;
      if (c + 1 < cols.count() && apart(c, c + 1)) cols.edges.erase(cols.edges.begin() + long(c + 1)), changed = true;
      else if (c > 0 && apart(c - 1, c)) cols.edges.erase(cols.edges.begin() + long(c)), changed = true;
    }
  }
}

}  // namespace

Columns columns_of(const std::vector<VisualLine>& lines, Run run) {
  double x0 = left_of(lines, run), x1 = right_of(lines, run);
  Columns cols{column_cuts(lines, run, x0, x1)};
  cols.edges.insert(cols.edges.begin(), x0);
  cols.edges.push_back(x1);
  drop_lonely_columns(cols, lines, run);
  join_dashes_to_their_column(cols, lines, run);
  return cols;
}

void join_unheaded_columns(Columns& cols, const std::vector<VisualLine>& lines, Run run) {
  size_t body = body_first(lines, run);
  if (body == run.first) return;
  for (size_t c = cols.count(); c-- > 1;) {
    std::vector<Span> spans = column_spans(lines, run, cols);
    bool headed = false, digits = false, set_apart = false;
    for (const Rect& w : lines[run.first].words) headed = headed || named_column(w, spans) == c;
    for (size_t k = body; k <= run.last; ++k) {
      for (size_t w = 0; w < lines[k].words.size(); ++w)
        if (cols.of(middle_x(lines[k].words[w])) == c)
          digits = digits || digit_in(lines[k].texts[w]) || placeholder(lines[k].texts[w]);
      for (const Phrase& p : lines[k].phrases)
        set_apart = set_apart || (cols.of(p.box.x0 + 1) == c && cols.of(middle_x(p.box)) == c);
    }
    if (!headed && (!digits || !set_apart)) cols.edges.erase(cols.edges.begin() + long(c));
  }
}

}  // namespace oz::tables::aligned
