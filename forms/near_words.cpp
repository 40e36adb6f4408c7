#include <algorithm>

#include "ai/utf8.h"
#include "forms/form_page.h"

namespace oz::forms {

namespace {

bool left_of(const Rect& w, const Rect& box) {
  double mid = (w.y0 + w.y1) / 2;
  return w.x1 <= box.x0 + 2 && mid >= box.y0 - 4 && mid <= box.y1 + 4 && box.x0 - w.x1 < 240;
}

bool above(const Rect& w, const Rect& box) {
  return w.y1 <= box.y0 + 1 && box.y0 - w.y1 < 22 && w.x0 < box.x1 && w.x1 > box.x0 - 20;
}

std::string last_characters(const std::string& text, size_t n) {
  size_t length = ai::utf8_length(text);
  if (length <= n) return text;
  std::string head = ai::utf8_clip(text, length - n);
  return text.substr(head.size());
}

}  // namespace

std::string near_text(const std::vector<ShownWord>& words, const Rect& box) {
  std::vector<const ShownWord*> left, up;
  for (const ShownWord& w : words) {
    if (left_of(w.rect, box))
      left.push_back(&w);
    else if (above(w.rect, box))
      up.push_back(&w);
  }
  std::vector<const ShownWord*>& chosen = left.empty() ? up : left;
  std::stable_sort(chosen.begin(), chosen.end(), [](const ShownWord* a, const ShownWord* b) {
    return a->rect.x0 != b->rect.x0 ? a->rect.x0 < b->rect.x0 : a->text < b->text;
  });
  std::string joined;
  for (const ShownWord* w : chosen) joined += (joined.empty() ? "" : " ") + w->text;
  return last_characters(joined, 80);
}

}  // namespace oz::forms
