#include "document/layout/glyph_clusters.h"

#include <algorithm>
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

// The scripts of India and Sri Lanka (Devanagari to Sinhala), Tibetan, Myanmar and Khmer:
// their vowel signs and marks are drawn before, above, below or across their letters, which
// word finders read as gaps inside a word. (Thai and Lao runs have no spaces between words.)
bool brahmic(int ucs) {
  return (ucs >= 0x0900 && ucs <= 0x0DFF) || (ucs >= 0x0F00 && ucs <= 0x109F) || (ucs >= 0x1780 && ucs <= 0x17FF);
}

bool blank(int ucs) { return ucs == ' ' || ucs == '\t' || ucs == 0xA0 || ucs == 0x3000; }

// Each word holding a Brahmic letter becomes one cluster, so a word finder reads it back
// whole: within a cluster of its own, a zero-width mark drawn last, back over its letter,
// would end the cluster early and leave a gap before the next letter.
void whole_brahmic_words(GlyphRun& run, const std::vector<bool>& blanks, const std::vector<bool>& brahmics,
                         const std::vector<bool>& line_starts) {
  std::vector<RunCluster> merged;
  merged.reserve(run.clusters.size());
  const size_t n = run.clusters.size();
  for (size_t i = 0; i < n;) {
    size_t end = i + 1;
    bool any = brahmics[i];
    if (!blanks[i])
      while (end < n && !blanks[end] && !line_starts[end]) any = brahmics[end++] || any;
    if (!any) {
      merged.insert(merged.end(), run.clusters.begin() + long(i), run.clusters.begin() + long(end));
      i = end;
      continue;
    }
    RunCluster word{0, 0};
    for (; i < end; ++i) {
      word.bytes += run.clusters[i].bytes;
      word.glyphs += run.clusters[i].glyphs;
    }
    merged.push_back(word);
  }
  run.clusters = std::move(merged);
}

}  // namespace

GlyphRun glyph_run(const fz_text_span* span, fz_matrix ctm) {
  GlyphRun run;
  run.glyphs.reserve(span->len);
  run.clusters.reserve(span->len);
  run.utf8.reserve(span->len);
  bool rtl = span->bidi_level & 1;
  bool skipping = false;
  std::vector<bool> blanks, brahmics, line_starts;  // by cluster
  // Marks are moved up or down a little (Bengali's u below its letter): only a step of half
  // the letters' size is a new line.
  fz_matrix size_matrix = fz_concat(fz_make_matrix(span->trm.a, span->trm.b, span->trm.c, span->trm.d, 0, 0), ctm);
  double new_line_step = 0.5 * fz_matrix_expansion(size_matrix);
  for (int i = 0; i < span->len; ++i) {
    const fz_text_item& item = span->items[i];
    bool opens = item.gid >= 0 && item.ucs >= 0;
    if (opens) skipping = left_out(item.ucs);
    else if (item.ucs >= 0 && left_out(item.ucs)) continue;
    if (skipping) continue;
    bool joins = !opens && !run.clusters.empty();
    if (!joins) {
      run.clusters.push_back({0, 0});
      blanks.push_back(false);
      brahmics.push_back(false);
      line_starts.push_back(false);
    }
    RunCluster& cluster = run.clusters.back();
    if (item.ucs >= 0) {
      blanks.back() = blanks.back() || blank(item.ucs);
      brahmics.back() = brahmics.back() || brahmic(item.ucs);
      size_t before = run.utf8.size();
      bool letter = item.ucs <= 0x10FFFF && (item.ucs < 0xD800 || item.ucs > 0xDFFF);
      append_utf8(run.utf8, letter ? char32_t(item.ucs) : U'\uFFFD');  // cairo refuses the whole text over one bad letter
      cluster.bytes += int(run.utf8.size() - before);
    }
    if (item.gid >= 0) {
      fz_point at = fz_transform_point(fz_make_point(item.x, item.y), ctm);
      // A span runs on over line ends: a new line ends the word as a blank would.
      if (cluster.glyphs == 0 && !run.glyphs.empty() && std::fabs(run.glyphs.back().y - at.y) > new_line_step) line_starts.back() = true;
      double x = at.x;
      if (rtl && !run.glyphs.empty() && std::fabs(run.glyphs.back().x - x) < 0.001) x = run.glyphs.back().x - SAME_X_NUDGE;
      run.glyphs.push_back({unsigned(item.gid), x, at.y});
      ++cluster.glyphs;
    }
  }
  if (std::find(brahmics.begin(), brahmics.end(), true) != brahmics.end()) whole_brahmic_words(run, blanks, brahmics, line_starts);
  return run;
}

}  // namespace oz::layout
