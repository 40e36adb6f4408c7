#include "document/tables/cell_text.h"

#include <algorithm>

namespace oz::tables {

std::string cell_text(const std::vector<Word>& words, const Rect& cell) {
  std::vector<const Word*> inside;
  for (const Word& w : words) {
    double x = (w.rect.x0 + w.rect.x1) / 2, y = (w.rect.y0 + w.rect.y1) / 2;
    if (x >= cell.x0 && x <= cell.x1 && y >= cell.y0 && y <= cell.y1) inside.push_back(&w);
  }
  // Lines by where the words' middles fall: a glyph set a little higher ("≈" before a word)
  // still reads in its place on the line.
  std::stable_sort(inside.begin(), inside.end(), [](const Word* a, const Word* b) {
    return a->rect.y0 + a->rect.y1 < b->rect.y0 + b->rect.y1;
  });
  std::vector<std::vector<const Word*>> lines;
  for (const Word* w : inside) {
    double middle = (w->rect.y0 + w->rect.y1) / 2;
    if (lines.empty() || middle > lines.back().front()->rect.y1) lines.emplace_back();
    lines.back().push_back(w);
  }
  inside.clear();
  for (auto& line : lines) {
    std::stable_sort(line.begin(), line.end(), [](const Word* a, const Word* b) { return a->rect.x0 < b->rect.x0; });
    inside.insert(inside.end(), line.begin(), line.end());
  }
  std::string text;
  for (const Word* w : inside) {
    if (!text.empty()) text += ' ';
    text += w->text;
  }
  return text;
}

}  // namespace oz::tables
