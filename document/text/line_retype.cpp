#include "document/text/line_retype.h"

#include <algorithm>
#include <cmath>

#include "document/text/text_edit.h"
#include "document/text/unicode_text.h"

namespace oz {

namespace {

struct OldWord {
  std::vector<const TextChar*> chars;
  double x0 = 0, x1 = 0;  // along the line: the first origin, the end of the last letter
};

double char_width(const TextChar& c) { return std::hypot(c.quad.ur.x - c.quad.ul.x, c.quad.ur.y - c.quad.ul.y); }

std::vector<OldWord> old_words(const TextSpan& span, int turn) {
  std::vector<OldWord> words;
  bool open = false;
  for (const TextChar& c : span.chars) {
    if (is_space(c.c)) {
      open = false;
      continue;
    }
    if (!open) words.emplace_back();
    open = true;
    words.back().chars.push_back(&c);
  }
  for (OldWord& w : words) {
    w.x0 = to_text_frame(w.chars.front()->origin, turn).x;
    w.x1 = to_text_frame(w.chars.back()->origin, turn).x + char_width(*w.chars.back());
  }
  return words;
}

std::vector<std::u32string> new_words(const std::u32string& text) {
  std::vector<std::u32string> words;
  bool open = false;
  for (char32_t c : text) {
    if (is_space(c)) {
      open = false;
      continue;
    }
    if (!open) words.emplace_back();
    open = true;
    words.back().push_back(c);
  }
  return words;
}

// The old letters can stand again as they were: the page's own font writes each of them
// and they spell the new word. A letter of no width is the second letter of a glyph read as
// two (a ligature without a code of its own), which can't be written back on its own.
bool stands_again(const OldWord& old, const std::u32string& word, const PlacedFont& font) {
  if (!font.codes) return false;
  std::u32string letters;
  for (const TextChar* c : old.chars) {
    if (!font.codes->find(c->c) || char_width(*c) < 0.01) return false;
    letters.push_back(c->c);
  }
  return normalise_text(u32_to_utf8(letters)) == u32_to_utf8(word);
}

}  // namespace

std::optional<std::vector<PlacedGlyph>> glyphs_over_words(const TextSpan& span, int turn, const std::u32string& text,
                                                          const PlacedFont& font, double size) {
  std::vector<OldWord> old = old_words(span, turn);
  std::vector<std::u32string> words = new_words(text);
  if (old.empty() || old.size() != words.size()) return std::nullopt;
  TextMeasure measure = font.measure();
  std::vector<PlacedGlyph> glyphs;
  double end = 0;
  for (size_t k = 0; k < old.size(); ++k) {
    double start = old[k].x0;
    if (k > 0) start = std::max(start, end + (old[k].x0 - old[k - 1].x1));
    double shift = start - old[k].x0;
    if (stands_again(old[k], words[k], font)) {
      for (const TextChar* c : old[k].chars) {
        Point at = to_text_frame(c->origin, turn);
        glyphs.push_back({c->c, from_text_frame({at.x + shift, at.y}, turn)});
      }
      end = old[k].x1 + shift;
      continue;
    }
    double x = start, y = to_text_frame(old[k].chars.front()->origin, turn).y;
    for (char32_t c : words[k]) {
      glyphs.push_back({c, from_text_frame({x, y}, turn)});
      x += measure.advance(c) * size;
    }
    end = x;
  }
  return glyphs;
}

std::vector<PlacedGlyph> glyphs_as_they_stand(const TextSpan& span) {
  std::vector<PlacedGlyph> glyphs;
  for (const TextChar& c : span.chars)
    if (!is_space(c.c)) glyphs.push_back({c.c, c.origin});
  return glyphs;
}

namespace {

bool same_place(const TextSpan& a, const TextSpan& b) {
  return a.origin.x == b.origin.x && a.origin.y == b.origin.y && a.size == b.size && a.chars.size() == b.chars.size();
}

bool glued(const TextSpan& left, const TextSpan& right) {
  return !left.chars.empty() && !right.chars.empty() && !is_space(left.chars.back().c) && !is_space(right.chars.front().c);
}

}  // namespace

GluedSpans glued_spans(const PageText& text, const TextSpan& span) {
  GluedSpans out;
  for (const TextBlock& b : text.blocks)
    for (const TextLine& l : b.lines)
      for (size_t k = 0; k < l.spans.size(); ++k) {
        if (!same_place(l.spans[k], span)) continue;
        for (size_t j = k; j > 0 && glued(l.spans[j - 1], l.spans[j]); --j) out.before.insert(out.before.begin(), l.spans[j - 1]);
        for (size_t j = k + 1; j < l.spans.size() && glued(l.spans[j - 1], l.spans[j]); ++j) out.after.push_back(l.spans[j]);
        return out;
      }
  return out;
}

}  // namespace oz
