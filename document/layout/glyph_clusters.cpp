#include "document/layout/glyph_clusters.h"

#include <cmath>

#include "document/text/unicode_text.h"

namespace oz::layout {

namespace {

bool left_out(int ucs) {
  return ucs == 0x200B || ucs == 0x200E || ucs == 0x200F || ucs == 0x061C || (ucs >= 0x202A && ucs <= 0x202E) ||
         (ucs >= 0x2066 && ucs <= 0x2069);
}

// Poppler reads two glyphs at one x in right-to-left text in the wrong order (the Arabic
// lam-alef is two glyphs, the second zero-width): the second moves a hair toward the line's end.
constexpr double SAME_X_NUDGE = 0.02;

}  // namespace

GlyphRun glyph_run(const fz_text_span* span, fz_matrix ctm) {
  GlyphRun run;
  run.glyphs.reserve(span->len);
  run.clusters.reserve(span->len);
  run.utf8.reserve(span->len);
  bool rtl = span->bidi_level & 1;
  bool skipping = false;
  for (int i = 0; i < span->len; ++i) {
    const fz_text_item& item = span->items[i];
    bool opens = item.gid >= 0 && item.ucs >= 0;
    if (opens) skipping = left_out(item.ucs);
    else if (item.ucs >= 0 && left_out(item.ucs)) continue;
    if (skipping) continue;
    bool joins = !opens && !run.clusters.empty();
    if (!joins) run.clusters.push_back({0, 0});
    RunCluster& cluster = run.clusters.back();
    if (item.ucs >= 0) {
      size_t before = run.utf8.size();
      bool letter = item.ucs <= 0x10FFFF && (item.ucs < 0xD800 || item.ucs > 0xDFFF);
      append_utf8(run.utf8, letter ? char32_t(item.ucs) : U'\uFFFD');  // cairo refuses the whole text over one bad letter
      cluster.bytes += int(run.utf8.size() - before);
    }
    if (item.gid >= 0) {
      fz_point at = fz_transform_point(fz_make_point(item.x, item.y), ctm);
      double x = at.x;
      if (rtl && !run.glyphs.empty() && std::fabs(run.glyphs.back().x - x) < 0.001) x = run.glyphs.back().x - SAME_X_NUDGE;
      run.glyphs.push_back({unsigned(item.gid), x, at.y});
      ++cluster.glyphs;
    }
  }
  return run;
}

}  // namespace oz::layout
