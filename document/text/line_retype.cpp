#include "document/text/line_retype.h"

#include <algorithm>
#include <cmath>

#include "document/fonts/font_codes.h"
#include "document/text/text_edit.h"
#include "document/text/unicode_text.h"

namespace oz {

namespace {

Point minus(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
Point plus(Point a, Point b, double k = 1) { return {a.x + k * b.x, a.y + k * b.y}; }
double length(Point v) { return std::hypot(v.x, v.y); }
double dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }

double char_width(const TextChar& c) { return length(minus(c.quad.ur, c.quad.ul)); }

// A word stays where it stood while the word before leaves it this gap (em), or its old
// gap when that was smaller, less a trace; readers take much smaller gaps for none.
constexpr double kReadableGap = 0.25, kTrace = 0.02;
// The most (em) a new word's letters close up between each other to keep the old word's width.
constexpr double kMostCloser = 0.06;

// Along the line, in em of the frame, from the frame's origin.
double along(const GlyphFrame& f, Point p) { return dot(minus(p, f.origin), f.x) / dot(f.x, f.x); }

// The advance (em) the letter's glyph had.
double advance_of(const TextChar& c, const GlyphFrame& f) { return char_width(c) / length(f.x); }

struct OldWord {
  std::vector<const TextChar*> chars;
  double u0 = 0, u1 = 0;  // along the line (em): the first origin, the end of the last letter
};

std::vector<OldWord> old_words(const TextSpan& span, const GlyphFrame& f) {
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
    w.u0 = along(f, w.chars.front()->origin);
    w.u1 = along(f, w.chars.back()->origin) + advance_of(*w.chars.back(), f);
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

// A glyph as MuPDF read it: its first letter, and the letters of no width after it when it
// is a ligature read as its letters.
struct Cluster {
  const TextChar* head;
  std::u32string letters;
};

std::vector<Cluster> clusters(const std::vector<const TextChar*>& chars) {
  std::vector<Cluster> out;
  for (const TextChar* c : chars) {
    if (!out.empty() && char_width(*c) < 0.01) out.back().letters.push_back(c->c);
    else out.push_back({c, std::u32string(1, c->c)});
  }
  return out;
}

// The character its glyph is found by: the letter, or the ligature of the letters.
char32_t glyph_char(const Cluster& g) { return g.letters.size() == 1 ? g.letters[0] : ligature_of(g.letters); }

bool has_code(const PlacedFont& font, char32_t c) { return c && font.codes && font.codes->find(c); }

// The old glyphs can stand again as they were: the page's own font writes each of them and
// they spell the new word.
bool stands_again(const OldWord& old, const std::u32string& word, const PlacedFont& font) {
  std::u32string letters;
  for (const Cluster& g : clusters(old.chars)) {
    if (!has_code(font, glyph_char(g))) return false;
    letters += g.letters;
  }
  return normalise_text(u32_to_utf8(letters)) == u32_to_utf8(word);
}

// The glyphs where they stood, moved by `shift`; a ligature the font has no code for as its
// letters spread over its width.
void glyphs_of(std::vector<PlacedGlyph>& glyphs, const std::vector<const TextChar*>& chars, const GlyphFrame& f,
               const PlacedFont& font, Point shift) {
  for (const Cluster& g : clusters(chars)) {
    Point at = plus(g.head->origin, shift);
    double width = advance_of(*g.head, f);
    if (g.letters.size() == 1 || has_code(font, glyph_char(g))) {
      glyphs.push_back({glyph_char(g), at, width});
      continue;
    }
    double n = double(g.letters.size());
    for (size_t k = 0; k < g.letters.size(); ++k) glyphs.push_back({g.letters[k], plus(at, f.x, width * double(k) / n)});
  }
}

// The word's letters one after the other from a point of the line; when the word is a little
// wider than `room` (em; the old word's kerns are lost), its letters close up to fit, so
// nothing after it has to move.
void lay_word(std::vector<PlacedGlyph>& glyphs, const GlyphFrame& f, Point start, const std::u32string& word,
              const TextMeasure& measure, double& u, double room = -1) {
  double width = 0;
  for (char32_t c : word) width += measure.advance(c);
  double closer = 0;
  if (room > 0 && word.size() > 1 && width > room && width - room <= kMostCloser * double(word.size() - 1))
    closer = (width - room) / double(word.size() - 1);
  double u0 = u;
  for (char32_t c : word) {
    glyphs.push_back({c, plus(start, f.x, u - u0)});
    u += measure.advance(c) - closer;
  }
  u += closer;
}

// The length of one em along the line as the span was drawn: the middle ratio of its letters'
// drawn widths to the advances MuPDF gave their glyphs (the program's, which may differ from
// the stated widths by rounding). A letter followed by one of no width drew a ligature and
// tells nothing. As tall as wide when no letter's glyph is known.
double em_along(const TextSpan& span, fz_font* own, double em_up, const PlacedFont* font) {
  if (!own || !font || !font->codes) return em_up;
  std::vector<double> ratios;
  const auto& cs = span.chars;
  for (size_t k = 0; k < cs.size(); ++k) {
    double width = char_width(cs[k]);
    if (is_space(cs[k].c) || width < 0.01 || (k + 1 < cs.size() && char_width(cs[k + 1]) < 0.01)) continue;
    const FontCode* code = font->codes->find(cs[k].c, width / em_up);
    if (!code || code->gid <= 0) continue;
    double advance = mu_call([&](fz_context* ctx) noexcept { return double(fz_advance_glyph(ctx, own, code->gid, 0)); });
    if (advance > 0) ratios.push_back(width / advance);
  }
  if (ratios.empty()) return em_up;
  std::sort(ratios.begin(), ratios.end());
  return ratios[ratios.size() / 2];
}

}  // namespace

std::optional<GlyphFrame> glyph_frame(const TextSpan& span, const PlacedFont* font) {
  fz_font* own = span.font_ref.get();
  double ascender = 0.8, descender = -0.2;
  if (own) {
    ascender = mu_call([&](fz_context* ctx) noexcept { return double(fz_font_ascender(ctx, own)); });
    descender = mu_call([&](fz_context* ctx) noexcept { return double(fz_font_descender(ctx, own)); });
  }
  if (ascender - descender <= 0) return std::nullopt;
  for (const TextChar& c : span.chars) {
    double width = char_width(c);
    if (is_space(c.c) || width < 0.01) continue;
    Point up = minus(c.quad.ul, c.quad.ll);
    Point y{up.x / (ascender - descender), up.y / (ascender - descender)};
    double em_x = em_along(span, own, length(y), font);
    Point dir = minus(c.quad.ur, c.quad.ul);
    Point x{dir.x / width * em_x, dir.y / width * em_x};
    return GlyphFrame{c.origin, x, y};
  }
  return std::nullopt;
}

std::optional<std::vector<PlacedGlyph>> glyphs_over_words(const TextSpan& span, const GlyphFrame& f,
                                                          const std::u32string& text, const PlacedFont& font) {
  std::vector<OldWord> old = old_words(span, f);
  std::vector<std::u32string> words = new_words(text);
  if (old.empty() || old.size() != words.size()) return std::nullopt;
  // Placing several new words over old places would spread them over the old gaps.
  size_t changed = 0;
  for (size_t k = 0; k < old.size(); ++k) changed += stands_again(old[k], words[k], font) ? 0 : 1;
  if (changed > 1) return std::nullopt;
  TextMeasure measure = font.measure();
  std::vector<PlacedGlyph> glyphs;
  double end = 0;
  for (size_t k = 0; k < old.size(); ++k) {
    double start = old[k].u0;
    if (k > 0) {
      double gap = std::min(old[k].u0 - old[k - 1].u1, kReadableGap);
      if (end + gap > start + kTrace) start = end + gap;
    }
    Point shift = plus({0, 0}, f.x, start - old[k].u0);
    if (stands_again(old[k], words[k], font)) {
      glyphs_of(glyphs, old[k].chars, f, font, shift);
      end = old[k].u1 + (start - old[k].u0);
      continue;
    }
    // The room before the next word's readable gap; the last word keeps the span's end, as
    // the text after it (in other spans) stays where it is.
    double room = old[k].u1 - start;
    if (k + 1 < old.size()) room = old[k + 1].u0 - std::min(old[k + 1].u0 - old[k].u1, kReadableGap) - start;
    double u = start;
    lay_word(glyphs, f, plus(old[k].chars.front()->origin, shift), words[k], measure, u, room);
    end = u;
  }
  return glyphs;
}

std::vector<PlacedGlyph> glyphs_flowing(const TextSpan& span, const GlyphFrame& f, const std::u32string& text,
                                        const PlacedFont& font, double space_em) {
  Point start = span.origin;
  for (const TextChar& c : span.chars)
    if (!is_space(c.c)) {
      start = c.origin;
      break;
    }
  TextMeasure measure = font.measure();
  std::vector<PlacedGlyph> glyphs;
  double u = 0;
  for (const std::u32string& word : new_words(text)) {
    if (!glyphs.empty()) u += space_em;
    double u0 = u;
    lay_word(glyphs, f, plus(start, f.x, u0), word, measure, u);
  }
  return glyphs;
}

std::vector<PlacedGlyph> glyphs_as_they_stand(const TextSpan& span, const GlyphFrame& f, const PlacedFont& font,
                                              Point shift) {
  std::vector<const TextChar*> letters;
  for (const TextChar& c : span.chars)
    if (!is_space(c.c)) letters.push_back(&c);
  std::vector<PlacedGlyph> glyphs;
  glyphs_of(glyphs, letters, f, font, shift);
  return glyphs;
}

Point end_moved(const TextSpan& span, const GlyphFrame& f, const std::vector<PlacedGlyph>& glyphs,
                const PlacedFont& font) {
  const TextChar* last = nullptr;
  for (const TextChar& c : span.chars)
    if (!is_space(c.c)) last = &c;
  if (!last || glyphs.empty()) return {0, 0};
  const PlacedGlyph& g = glyphs.back();
  const FontCode* code = font.codes && g.width >= 0 ? font.codes->find(g.c, g.width) : nullptr;
  double new_end = along(f, g.origin) + (code ? code->width : font.measure().advance(g.c));
  double old_end = along(f, last->origin) + advance_of(*last, f);
  return plus({0, 0}, f.x, new_end - old_end);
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
