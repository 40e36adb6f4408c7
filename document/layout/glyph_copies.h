// Copies of glyphs added to a TrueType program, so a glyph can be drawn under a second
// glyph id with a width of its own: MuPDF's reader takes an embedded glyph's width from the
// program.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace oz::layout {

// The glyphs the program has, or 0 when it isn't a TrueType program we can read.
unsigned glyph_count(std::string_view font);

struct GlyphCopy {
  unsigned source;
  float width;  // in thousandths of the em, as a PDF's widths are
};

// The program with the copies after its own glyphs, in that order; empty when the program
// can't be read.
std::string with_glyph_copies(std::string_view font, const std::vector<GlyphCopy>& copies);

}  // namespace oz::layout
