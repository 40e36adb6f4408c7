// Splitting an engine line into words with corners: the engine's boxes when they are
// believable, else shares of the line by characters; each word reaching to the next.
#include <cmath>

#include "document/text/unicode_text.h"
#include "scan/scanwords.h"

namespace oz::scanwords {

namespace {

Point minus(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
Point plus(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
Point times(Point a, double k) { return {a.x * k, a.y * k}; }
double dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }
double length(Point a) { return std::hypot(a.x, a.y); }

// Where a point falls along the line's bottom edge, as a fraction of it.
double along_line(Point p, const Corners& line) {
  Point edge = minus(line.br, line.bl);
  // 0 at the left corner and 1 at the right; points beyond the ends fall outside that range. The
  // floor keeps a line of no length from dividing by zero.
  return dot(minus(p, line.bl), edge) / std::max(dot(edge, edge), 1e-9);
}

struct Run {
  size_t start, end;  // characters
};

// Runs are half-open and skip all spaces: "ab  c" gives {0, 2} and {4, 5}.
std::vector<Run> runs_of(const std::u32string& chars) {
  std::vector<Run> runs;
  for (size_t i = 0; i < chars.size();) {
    if (is_space(chars[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < chars.size() && !is_space(chars[j])) ++j;
    runs.push_back({i, j});
    i = j;
  }
  return runs;
}

// One bad box rejects them all, since mixing engine boxes with shares could put words out of
// order. A missing box fails, as does one covering 0.9 of the line when there are several words,
// or a start that steps back by more than 0.002 of the line.
bool trusted(const std::vector<std::optional<Corners>>& boxes, const Corners& line) {
  double l = length(minus(line.br, line.bl));
  if (l <= 0) return false;
  double previous = -1e9;
  for (const auto& b : boxes) {
    if (!b) return false;
    if (boxes.size() > 1 && length(minus(b->br, b->bl)) >= 0.9 * l) return false;
    double at = along_line(b->bl, line);
    if (at < previous - 0.002) return false;
    previous = at;
  }
  return true;
}

}  // namespace

EngineLine words_in(const std::string& text, const BoxFn& box, const Corners& line) {
  std::u32string chars = utf8_to_u32(text);
  std::vector<Run> runs = runs_of(chars);
  if (runs.empty()) return {};
  std::vector<std::optional<Corners>> boxes;
  for (const Run& r : runs) boxes.push_back(box(r.start, r.end - r.start));
  if (!trusted(boxes, line)) {
    double n = std::max<size_t>(chars.size(), 1);
    Point edge = minus(line.br, line.bl), up = minus(line.tl, line.bl);
    for (size_t k = 0; k < runs.size(); ++k) {
      // "ab cde" has six characters, so its words take 0 to 2/6 and 3/6 to 6/6 of the edge.
      Point bl = plus(line.bl, times(edge, runs[k].start / n));
      boxes[k] = Corners{bl, plus(line.bl, times(edge, runs[k].end / n)), plus(bl, up)};
    }
  }
  EngineLine words;
  for (size_t k = 0; k < runs.size(); ++k) {
    // Set for every word by now: either all boxes passed the check or all were replaced.
    Corners c = *boxes[k];
    std::string word = u32_to_utf8(chars.substr(runs[k].start, runs[k].end - runs[k].start));
    if (k + 1 < runs.size()) {
      Point d = minus(c.br, c.bl);
      double len = std::max(length(d), 1e-6);
      // The next word's start, measured along this word's own direction. With a length of 2 and a
      // reach of 2.5, the right corner moves out to 2.5 and the word gains a space; words that
      // touch or overlap keep their corners and get none.
      double reach = dot(minus(boxes[k + 1]->bl, c.bl), d) / len;
      if (reach > len) {
        c.br = plus(c.bl, times(d, reach / len));
        word += ' ';
      }
    }
    words.push_back({word, c});
  }
  return words;
}

}  // namespace oz::scanwords
