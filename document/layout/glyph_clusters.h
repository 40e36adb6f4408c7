// A text span as cairo wants it for cairo_show_text_glyphs: glyphs in page space, their
// letters, and the clusters tying each shaped glyph group to its letters, so a conjunct or
// a ligature reads back as the letters it was made of.
#pragma once

#include <mupdf/fitz.h>

#include <string>
#include <vector>

namespace oz::layout {

struct RunGlyph {
  unsigned id;
  double x, y;
};

struct RunCluster {
  int bytes, glyphs;
};

struct GlyphRun {
  std::string utf8;
  std::vector<RunGlyph> glyphs;
  std::vector<RunCluster> clusters;
};

// An item with a glyph and a letter opens a cluster; glyph-only and letter-only items join
// it. Break points (U+200B) and bidi controls are left out with their glyphs. A word holding a
// letter of an Indian script is one cluster, so it reads back whole.
GlyphRun glyph_run(const fz_text_span* span, fz_matrix ctm);

}  // namespace oz::layout
