// Where the letters of a fixed line go, so that other readers find the same words and the
// same neighbours as before: each word of the new text starts where the word it replaces
// started, words left as they were keep every letter where it stood, and spans glued to the
// line without a space are written again beside it, in their own font and places. The
// letters are drawn as the old ones were (their direction, slant and scale).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "document/text/page_text.h"
#include "document/text/text_writer.h"

namespace oz {

// How the span's glyphs were drawn, from its first letter's box and its font's ascender and
// descender (as MuPDF makes the boxes); none when no letter has a width.
std::optional<GlyphFrame> glyph_frame(const TextSpan& span, const PlacedFont* font = nullptr);

// The new text's letters over the span's words, one new word per old word, each pushed on
// only where the word before would leave too small a gap; none when the numbers of words
// differ or more than one word changes.
std::optional<std::vector<PlacedGlyph>> glyphs_over_words(const TextSpan& span, const GlyphFrame& frame,
                                                          const std::u32string& text, const PlacedFont& font);

// The text from the span's first letter on, word spaces of `space_em`, in a frame scaled to
// the size.
std::vector<PlacedGlyph> glyphs_flowing(const TextSpan& span, const GlyphFrame& frame, const std::u32string& text,
                                        const PlacedFont& font, double space_em);

// The span's glyphs where they stand, or moved by `shift` (its white space is left to the
// gaps), in its own font.
std::vector<PlacedGlyph> glyphs_as_they_stand(const TextSpan& span, const GlyphFrame& frame, const PlacedFont& font,
                                              Point shift = {});

// How far the end of the span's last letter moved when the glyphs replace its letters.
Point end_moved(const TextSpan& span, const GlyphFrame& frame, const std::vector<PlacedGlyph>& glyphs,
                const PlacedFont& font);

// The spans of the span's line that touch it with no white space between, transitively,
// before it and after it, in line order.
struct GluedSpans {
  std::vector<TextSpan> before, after;
};
GluedSpans glued_spans(const PageText& text, const TextSpan& span);

}  // namespace oz
