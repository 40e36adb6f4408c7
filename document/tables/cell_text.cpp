#include "document/tables/cell_text.h"

#include <algorithm>
#include <cmath>

namespace oz::tables {

std::string cell_text(const std::vector<Word>& words, const Rect& cell) {
  std::vector<const Word*> inside;
  for (const Word& w : words) {
    double x = (w.rect.x0 + w.rect.x1) / 2, y = (w.rect.y0 + w.rect.y1) / 2;
    if (x >= cell.x0 && x <= cell.x1 && y >= cell.y0 && y <= cell.y1) inside.push_back(&w);
  }
  auto band = [](const Word* w) { return std::nearbyint(w->rect.y0 / 3); };
  std::stable_sort(inside.begin(), inside.end(), [&](const Word* a, const Word* b) {
    return band(a) != band(b) ? band(a) < band(b) : a->rect.x0 < b->rect.x0;
  });
  std::string text;
  for (const Word* w : inside) {
    if (!text.empty()) text += ' ';
    text += w->text;
  }
  return text;
}

}  // namespace oz::tables
