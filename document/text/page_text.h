// One page's text in unrotated page space: blocks, lines, spans and characters as MuPDF's
// text extraction finds them, plus the page's words. MuPDF gives only characters; spans
// (runs of one font, size, colour and style on a line) and words are made here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "document/mupdf/mu_handles.h"
#include "document/mupdf/page_frame.h"

namespace oz {

// Span style flags, as MuPDF's font tests give them.
enum SpanFlag : int { kItalic = 2, kSerif = 4, kMono = 8, kBold = 16 };

// A counted reference to a MuPDF font (copies share the font).
class FontRef {
 public:
  FontRef() = default;
  explicit FontRef(fz_font* font);  // takes a reference of its own
  FontRef(const FontRef& other);
  FontRef& operator=(const FontRef& other);
  ~FontRef();
  fz_font* get() const { return font_; }
  explicit operator bool() const { return font_ != nullptr; }

 private:
  fz_font* font_ = nullptr;
};

struct Quad {
  Point ul, ur, ll, lr;
};

struct TextChar {
  char32_t c = 0;
  Point origin;  // on the baseline
  Quad quad;
  Rect bbox;  // the quad's bounds
  double size = 0;
};

struct TextSpan {
  std::string text;  // UTF-8
  std::string font;  // the font's name as MuPDF reports it (subset prefix kept)
  double size = 0;
  int flags = 0;        // SpanFlag bits
  uint32_t color = 0;   // sRGB 0xRRGGBB
  Point origin;         // baseline start (the first character's origin)
  Rect bbox;            // union of the characters' boxes
  std::vector<TextChar> chars;
  FontRef font_ref;     // the font object itself, to find its resource on the page
};

struct TextLine {
  Point dir{1, 0};  // writing direction, unit vector in page space (y downwards)
  int wmode = 0;    // 0 horizontal, 1 vertical writing
  Rect bbox;
  std::vector<TextSpan> spans;
};

struct TextBlock {
  Rect bbox;
  std::vector<TextLine> lines;
};

struct PageText {
  std::vector<TextBlock> blocks;  // text blocks only, in MuPDF's order
};

// A run of non-blank characters of one line; block, line and word count from 0
// (block among the text blocks, word within its line).
struct Word {
  Rect rect;
  std::string text;
  int block = 0, line = 0, word = 0;
};

// The page's own contents (with annotations' looks, and form boxes' looks, only when asked),
// ligatures and white space kept, characters outside the crop box dropped.
PageText read_page_text(pdf_page* page, bool with_annots = false, bool with_widgets = false);

std::vector<Word> page_words(const PageText& text);

// The parts of read_page_text (no annotations or form boxes), for a reading that feeds other
// devices in the same run of the page: the bounds and options of the structured text it runs
// the page into through the page's derotation, and what it keeps of that text.
fz_rect page_text_bounds(pdf_page* page);
fz_stext_options page_text_options();
PageText page_text_of(fz_stext_page* stext);

// The quarter turn a line is written in: 0 left to right, 90 upwards, 180 upside down,
// 270 downwards (from atan2(-dy, dx)).
int line_turn(Point dir);

}  // namespace oz
