#include <algorithm>
#include <cmath>

#include "ai/utf8.h"
#include "forms/form_page.h"

namespace oz::forms {

namespace {

using Words = std::vector<const ShownWord*>;

double mid(const Rect& r) { return (r.y0 + r.y1) / 2; }

bool left_of(const Rect& w, const Rect& box) {
  return w.x1 <= box.x0 + 2 && mid(w) >= box.y0 - 4 && mid(w) <= box.y1 + 4 && box.x0 - w.x1 < 240;
}

bool above(const Rect& w, const Rect& box) {
  return w.y1 <= box.y0 + 1 && box.y0 - w.y1 < 22 && w.x0 < box.x1 && w.x1 > box.x0 - 20;
}

bool same_line(const Rect& a, const Rect& b) {
  return std::abs(mid(a) - mid(b)) <= std::min(a.y1 - a.y0, b.y1 - b.y0) / 2;
}

void by_left_edge(Words& line) {
  std::stable_sort(line.begin(), line.end(), [](const ShownWord* a, const ShownWord* b) {
    return a->rect.x0 != b->rect.x0 ? a->rect.x0 < b->rect.x0 : a->text < b->text;
  });
}

// The words grouped into printed lines, each ordered by its left edges.
std::vector<Words> lines_of(Words words) {
  std::stable_sort(words.begin(), words.end(), [](const ShownWord* a, const ShownWord* b) { return mid(a->rect) < mid(b->rect); });
  std::vector<Words> lines;
  for (const ShownWord* w : words)
    if (!lines.empty() && same_line(lines.back().front()->rect, w->rect))
      lines.back().push_back(w);
    else
      lines.push_back({w});
  for (Words& line : lines) by_left_edge(line);
  return lines;
}

double overlap(const Rect& a, const Rect& box) { return std::min(a.y1, box.y1) - std::max(a.y0, box.y0); }

Rect line_rect(const Words& line) {
  Rect r = line.front()->rect;
  for (const ShownWord* w : line) r = {std::min(r.x0, w->rect.x0), std::min(r.y0, w->rect.y0), std::max(r.x1, w->rect.x1), std::max(r.y1, w->rect.y1)};
  return r;
}

// Of the lines beside the box, the one sharing most of its height; the upper one of two alike,
// as a box is set at or below its label's line.
const Words* beside(const std::vector<Words>& lines, const Rect& box) {
  const Words* best = nullptr;
  double most = 0;
  for (const Words& line : lines) {
    double o = overlap(line_rect(line), box);
    if (!best || o > most + 1) best = &line, most = o;
  }
  return best;
}

// A wide gap ends a phrase: what lies before it answers something else.
bool apart(const Rect& a, const Rect& b) { return b.x0 - a.x1 > 2 * std::max(a.y1 - a.y0, b.y1 - b.y0); }

// The words of `line` (ordered) that join, without a wide gap, those from `first` to `last`.
Words phrase(const Words& line, size_t first, size_t last) {
  while (first > 0 && !apart(line[first - 1]->rect, line[first]->rect)) --first;
  while (last + 1 < line.size() && !apart(line[last]->rect, line[last + 1]->rect)) ++last;
  return Words(line.begin() + long(first), line.begin() + long(last) + 1);
}

// The label above the box: the lowest line above it, its words over the box and the rest of
// their phrase on that line.
Words label_above(const std::vector<ShownWord>& words, const Rect& box) {
  const ShownWord* lowest = nullptr;
  for (const ShownWord& w : words)
    if (above(w.rect, box) && (!lowest || mid(w.rect) > mid(lowest->rect))) lowest = &w;
  if (!lowest) return {};
  Words line;
  for (const ShownWord& w : words)
    if (same_line(w.rect, lowest->rect)) line.push_back(&w);
  by_left_edge(line);
  size_t first = line.size(), last = 0;
  for (size_t k = 0; k < line.size(); ++k)
    if (above(line[k]->rect, box)) first = std::min(first, k), last = k;
  return phrase(line, first, last);
}

std::string last_characters(const std::string& text, size_t n) {
  size_t length = ai::utf8_length(text);
  if (length <= n) return text;
  std::string head = ai::utf8_clip(text, length - n);
  return text.substr(head.size());
}

}  // namespace

std::string near_text(const std::vector<ShownWord>& words, const Rect& box) {
  Words left;
  for (const ShownWord& w : words)
    if (left_of(w.rect, box)) left.push_back(&w);
  Words chosen;
  if (!left.empty()) {
    std::vector<Words> lines = lines_of(left);
    const Words& line = *beside(lines, box);
    chosen = phrase(line, line.size() - 1, line.size() - 1);
  } else {
    chosen = label_above(words, box);
  }
  std::string joined;
  for (const ShownWord* w : chosen) joined += (joined.empty() ? "" : " ") + w->text;
  return last_characters(joined, 80);
}

}  // namespace oz::forms
