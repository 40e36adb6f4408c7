// Putting new text into a page's contents: the font put into the page's resources, and the
// three writers (at a point, a collected set of pieces, a box). The page's old contents are
// wrapped in q/Q first, so their graphics state cannot move or colour the new text.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "document/fonts/font_resolve.h"
#include "document/mupdf/page_frame.h"
#include "document/text/text_layout.h"

namespace oz {

using Colour = std::array<double, 3>;  // RGB fractions

// An sRGB integer 0xRRGGBB as fractions.
Colour colour_of_srgb(uint32_t rgb);

// A font in a page's resources, with the object to measure with and how its text is
// encoded: the page font's own codes, two-byte glyph ids (embedded Unicode fonts) or
// Windows-1252 (built-in fonts).
struct PlacedFont {
  std::string resource;
  FontPtr font;
  bool glyph_ids = false;
  std::shared_ptr<FontCodes> codes;
  TextMeasure measure() const { return {font.get(), codes.get()}; }
  // Whether a space is a glyph of the font; else word spaces are written as gaps.
  bool writes_space() const;
};

// Puts the font into the page under its resource name. The page's own font is its own
// object again (a copy with more codes when the text needs letters its encoding lacks);
// a name the page already uses is kept only when it holds this same font with the same
// encoding; otherwise a free name is taken (so a name never points new text at another font).
PlacedFont use_font(pdf_page* page, const ResolvedFont& font, const std::u32string& text = {});

// Appends content operators (PDF user space) to the page, wrapping the old contents first.
void append_page_content(pdf_page* page, const std::string& operators);

// Text on a baseline point (page space) in the font, turned by a quarter turn.
void write_text_at(pdf_page* page, const PlacedFont& font, Point origin, const std::u32string& text, double size,
                   Colour colour, int turn = 0);

// A letter at its own origin on the baseline (page space); with the width (em) its glyph
// had, when the page's font holds the letter more than once.
struct PlacedGlyph {
  char32_t c = 0;
  Point origin;
  double width = -1;
};

// How glyphs are drawn: a point of their baseline and the page-space vectors of one em along
// the line and up (the size, turn, slant and scale in one).
struct GlyphFrame {
  Point origin, x, y;
};

// Pieces collected at baseline points, written in one colour.
class TextWriter {
 public:
  TextWriter(const PlacedFont& font, double size, int turn = 0) : font_(font), size_(size), turn_(turn) {}
  // Word spaces the font can't write are moves of this many em (default: the measure's).
  void set_space_gap(double em) { space_gap_ = em; }
  // Letters after the first are placed after the previous one's advance plus `track_pt`,
  // plus `extra_per_space` after each space.
  void add(Point baseline, const std::u32string& text, double track_pt = 0, double extra_per_space = 0);
  // Letters each at its own origin, drawn in the frame: one piece per baseline, the moves
  // between letters as TJ offsets, so kerns and word gaps read as they were placed.
  void add_glyphs(const std::vector<PlacedGlyph>& glyphs, const GlyphFrame& frame);
  void write(pdf_page* page, Colour colour) const;

 private:
  struct Piece {
    Point baseline;    // page space
    std::string show;  // a Tj or TJ operation in the font's encoding
    std::optional<GlyphFrame> frame;  // else upright in the writer's turn
  };
  double advance(char32_t c) const;
  std::string shown(const std::u32string& text) const;
  const PlacedFont& font_;
  double size_;
  int turn_;
  std::optional<double> space_gap_;
  std::vector<Piece> pieces_;
};

// Fills the box (page space) with the text, lines broken between words along the turn's
// lines, pitch size x line height. Answers the height left under the last line; when that is
// negative nothing is written.
double write_text_box(pdf_page* page, const PlacedFont& font, Rect box, const std::u32string& text, double size,
                      Colour colour, int align, int turn, double line_height);

}  // namespace oz
