// Laying text out in a box: rows broken between words at the box's width, aligned, with
// letter spacing; and the text frame of turned lines (x along the lines, y to the next line).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "document/mupdf/mu_handles.h"
#include "document/mupdf/page_frame.h"

namespace oz {

enum Align : int { kAlignLeft = 0, kAlignCentre = 1, kAlignRight = 2, kAlignJustify = 3 };

struct LaidRow {
  double x = 0, baseline = 0;
  std::u32string text;
  double extra_per_space = 0;
};

struct Layout {
  std::vector<LaidRow> rows;
  int spare_lines = 0;
  double room = 0;  // height left under the last row
};

class FontCodes;

// A font with no space glyph (TeX's subsets) has its word spaces written as this gap (em).
constexpr double kMissingSpaceEm = 1.0 / 3;

// How wide letters are: a font program's advances, or, for a page's own font written
// through its codes, the widths the PDF states. A space the font can't write measures
// kMissingSpaceEm.
struct TextMeasure {
  TextMeasure(fz_font* font, const FontCodes* codes = nullptr) : font(font), codes(codes) {}
  double advance(char32_t c) const;  // em
  fz_font* font;
  const FontCodes* codes;
};

// Width of a text at the size, plus `track_pt` between neighbouring letters.
double text_width(const TextMeasure& font, const std::u32string& text, double size, double track_pt = 0);

// Rows of the text (paragraphs split at line breaks, words at single spaces) within the
// box; none when they do not fit its height. `first_baseline` defaults to the box top plus
// the font's ascender; the first row starts `first_indent` in from the left.
std::optional<Layout> layout_paragraph(const std::u32string& text, const TextMeasure& font, double size, Rect box,
                                       double line_height, int align, double tracking,
                                       std::optional<double> first_baseline = std::nullopt,
                                       double first_indent = 0);

// Page space to the text frame of a turn (0, 90, 180, 270) and back.
Rect to_text_frame(Rect page_rect, int turn);
Point to_text_frame(Point page_point, int turn);
Point from_text_frame(Point frame_point, int turn);

}  // namespace oz
