#include "document/tables/text_lines.h"

#include <algorithm>

namespace oz::tables {

namespace {

double middle_y(const Rect& r) { return (r.y0 + r.y1) / 2; }

Rect unite(Rect a, const Rect& b) {
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// Upright text only: a word much taller than wide is written sideways.
bool upright_word(const Word& w) {
  return w.rect.height() > 0 && (w.rect.height() <= 2.5 * w.rect.width() || w.text.size() <= 2);
}

VisualLine line_of_words(std::vector<const Word*> words) {
  std::sort(words.begin(), words.end(), [](const Word* a, const Word* b) { return a->rect.x0 < b->rect.x0; });
  std::vector<double> heights;
  for (const Word* w : words) heights.push_back(w->rect.height());
  std::nth_element(heights.begin(), heights.begin() + long(heights.size() / 2), heights.end());
  VisualLine line;
  line.height = heights[heights.size() / 2];
  line.box = words.front()->rect;
  double gap = kPhraseGap * line.height;
  // Justified text stretches every space of a line alike: a gap no wider than the line's own
  // word spaces are is no gap between phrases. A table's row of few words has spaces of two
  // kinds: plain word spaces well below its column gaps, or most of them not alike.
  if (words.size() >= 6) {
    std::vector<double> spaces;
    for (size_t k = 1; k < words.size(); ++k) spaces.push_back(words[k]->rect.x0 - words[k - 1]->rect.x1);
    std::sort(spaces.begin(), spaces.end());
    double stretched = 1.8 * spaces[spaces.size() / 4];
    size_t alike = size_t(std::upper_bound(spaces.begin(), spaces.end(), stretched) - spaces.begin());
    if (4 * alike >= 3 * spaces.size() && 1.8 * spaces.front() >= spaces[spaces.size() / 4]) gap = std::max(gap, stretched);
  }
  for (const Word* w : words) {
    line.box = unite(line.box, w->rect);
    line.words.push_back(w->rect);
    line.texts.push_back(w->text);
    line.any_digit = line.any_digit || w->text.find_first_of("0123456789") != std::string::npos;
    if (line.phrases.empty() || w->rect.x0 - line.phrases.back().box.x1 > gap)
      line.phrases.push_back({w->rect});
    else
      line.phrases.back().box = unite(line.phrases.back().box, w->rect);
    line.phrases.back().ends_with_colon = !w->text.empty() && w->text.back() == ':';
  }
  return line;
}

// Leader dots and blanks to fill in line up by design; they carry no column.
bool filler(const Word& w) {
  return w.text.find_first_not_of("._-") == std::string::npos || w.text.find("...") != std::string::npos ||
         w.text.find("\xE2\x80\xA6") != std::string::npos;  // U+2026
}

}  // namespace

std::vector<VisualLine> visual_lines(const std::vector<const Word*>& words) {
  std::vector<const Word*> sorted, fillers;
  for (const Word* w : words)
    if (upright_word(*w)) (filler(*w) ? fillers : sorted).push_back(w);
  std::sort(sorted.begin(), sorted.end(),
            [](const Word* a, const Word* b) { return middle_y(a->rect) < middle_y(b->rect); });
  std::vector<VisualLine> lines;
  std::vector<const Word*> current;
  Rect band{};
  for (const Word* w : sorted) {
    // A word whose middle lies within the line's first word's height joins that line.
    if (!current.empty() && middle_y(w->rect) > band.y1) {
      lines.push_back(line_of_words(std::move(current)));
      current.clear();
    }
    if (current.empty()) band = w->rect;
    current.push_back(w);
  }
  if (!current.empty()) lines.push_back(line_of_words(std::move(current)));
  for (const Word* f : fillers)
    for (VisualLine& line : lines)
      if (middle_y(f->rect) >= line.box.y0 && middle_y(f->rect) <= line.box.y1 && f->rect.x0 >= line.box.x0 &&
          f->rect.x1 <= line.box.x1)
        line.leaders = true;
  return lines;
}

}  // namespace oz::tables
