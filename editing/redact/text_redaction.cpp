/*
 * Goes through a page's raw characters and picks those whose bbox centre lies in an area. One pass
 * turns them into geometry, thin bands per line and one box round the ink; the other turns them
 * into text, one string per line. Both use the same centre test, so the letters that shape the
 * bands are the ones that words_in reports. Nothing is kept between calls, and the page itself is
 * not changed here.
 */
#include "editing/redact/text_redaction.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "document/text/unicode_text.h"

namespace oz {

namespace {

// In multiples of the span's font size, upwards from the baseline.
constexpr double BAND_TOP = 0.55, BAND_BOTTOM = 0.1;
constexpr double INK_TOP = 0.8, INK_BELOW = 0.22;

bool blank(char32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0xA0 || c == 0x3000; }

bool left_to_right(Point dir) { return std::abs(dir.y) <= 0.01 && dir.x > 0; }

bool centre_inside(const Rect& box, const Rect& r) {
  double cx = (box.x0 + box.x1) / 2, cy = (box.y0 + box.y1) / 2;
  return cx >= r.x0 && cx <= r.x1 && cy >= r.y0 && cy <= r.y1;
}

Rect joined(const std::optional<Rect>& a, const Rect& b) {
  if (!a) return b;
  return {std::min(a->x0, b.x0), std::min(a->y0, b.y0), std::max(a->x1, b.x1), std::max(a->y1, b.y1)};
}

}  // namespace

std::optional<WordRedaction> text_redaction(const PageText& text, Rect area) {
  std::map<long, size_t> line_of_key;  // line key (bottom, to 0.1 pt) to its band's index
  std::vector<Rect> bands;
  std::optional<Rect> ink;
  for (const TextBlock& block : text.blocks)
    for (const TextLine& line : block.lines)
      for (const TextSpan& span : line.spans)
        for (const TextChar& ch : span.chars) {
          if (blank(ch.c) || !centre_inside(ch.bbox, area)) continue;
          // Tested after the area filter, so a turned line elsewhere on the page does not spoil
          // the result.
          if (!left_to_right(line.dir)) return std::nullopt;
          double y = ch.origin.y, s = span.size;
          // With a baseline at y 100 and size 10 the band runs from 94.5 to 99, inside the
          // letters' height.
          Rect band{ch.bbox.x0, y - BAND_TOP * s, ch.bbox.x1, y - BAND_BOTTOM * s};
          // A bottom at 712.34 gives key 7123, so lines from different blocks whose bottoms round
          // alike share one band.
          long key = std::lround(line.bbox.y1 * 10);
          auto [at, fresh] = line_of_key.emplace(key, bands.size());
          if (fresh)
            bands.push_back(band);
          else
            bands[at->second] = joined(bands[at->second], band);
          ink = joined(ink, Rect{area.x0, y - INK_TOP * s, area.x1, y + INK_BELOW * s});
        }
  if (!ink) return std::nullopt;
  Rect box{area.x0, std::max(area.y0, ink->y0), area.x1, std::min(area.y1, ink->y1)};
  return WordRedaction{std::move(bands), box};
}

std::vector<std::string> words_in(const PageText& text, Rect area) {
  std::vector<std::string> lines;
  for (const TextBlock& block : text.blocks)
    for (const TextLine& line : block.lines) {
      std::string words;
      // A letter outside the area leaves one space behind, so two words on either side of it don't
      // run together.
      for (const TextSpan& span : line.spans)
        for (const TextChar& ch : span.chars)
          if (centre_inside(ch.bbox, area) || (blank(ch.c) && !words.empty())) append_utf8(words, blank(ch.c) ? U' ' : ch.c);
          else if (!words.empty() && words.back() != ' ') words += ' ';  // a word past the area's edge
      while (!words.empty() && words.back() == ' ') words.pop_back();
      if (!words.empty()) lines.push_back(std::move(words));
    }
  return lines;
}

}  // namespace oz
