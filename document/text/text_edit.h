// Fixing words on their baseline and retyping paragraphs in their own box and style.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "document/fonts/font_index.h"
#include "document/text/page_text.h"
#include "document/model/pdf_model.h"
#include "document/text/text_layout.h"
#include "document/text/text_writer.h"
#include "base/record.h"

namespace oz {

extern const char* const kEditHitNeighbours;
extern const char* const kEditDoesNotFit;

struct SpanHit {
  TextSpan span;
  int turn = 0;
};

struct SpanBox {
  Rect rect;
  Point origin;
  double size = 0;
  std::vector<Rect> letters;  // the boxes of its letters, when known
};

// The paragraph record handed to the page and back.
struct Paragraph {
  Rect bbox;
  std::string text;
  double size = 0;
  uint32_t color = 0;
  std::string font;
  int flags = 0;
  int align = kAlignLeft;
  double lineheight = 1.2;
  std::optional<Point> first_origin;
  int turn = 0;
  double tracking = 0;
  std::vector<SpanBox> spans;
  double indent = 0;  // the first line's indent (unturned left or justified text); not sent to the page
};

Record paragraph_record(const Paragraph& p);

// Ligatures spelled out, no-break spaces as spaces, CR LF and CR as LF.
std::string normalise_text(const std::string& text);
// Lines (untrimmed) into flowing text: hyphenation mended, breaks kept before bullets and
// numbered items, around blank lines and after short lines.
std::u32string join_lines(const std::vector<std::u32string>& lines);
// Letter spacing in em, from neighbouring letters of the spans.
double measure_tracking(const std::vector<const TextSpan*>& spans);

std::optional<SpanHit> span_at(pdf_page* page, Point p);
std::optional<Paragraph> block_at(pdf_page* page, Point p);

Rect paragraph_box(Rect r, double extra, int turn);

// The paragraph's text laid out at size s; none when it does not fit. Changes nothing.
std::optional<Layout> lay_out(const Paragraph& p, const std::string& text, double s, int align, const TextMeasure& font,
                              std::optional<double> base_size = std::nullopt,
                              std::optional<double> line_height = std::nullopt);

// Font as the caller chose it (resource name and program), or none to choose it here.
struct FontChoice {
  std::string resource;
  std::optional<std::string> bytes;
  int page_font = 0;  // the page's own font object, with its codes (see ResolvedFont)
  std::shared_ptr<FontCodes> codes;
  std::string description;  // as ResolvedFont describes it
};

// What an edit wrote: the size used and the description of the font used, which is the
// built-in stand-in's when the chosen font could not write the text.
struct Retyped {
  double size = 0;
  std::string font;
};

// One undo step each. A failure found after the snapshot (neighbouring letters erased, no
// size fits) takes the step back, leaving the changed flag and redo as they were.
Retyped whiteout_retype(PdfModel& model, int page, const SpanHit& hit, const std::string& text, double size,
                        Colour colour, std::optional<FontChoice> font = std::nullopt,
                        const FontIndex* installed = nullptr);
Retyped replace_block(PdfModel& model, int page, const Paragraph& p, const std::string& text, double size,
                      Colour colour, std::optional<FontChoice> font = std::nullopt,
                      std::optional<int> align = std::nullopt, std::optional<double> line_height = std::nullopt,
                      const FontIndex* installed = nullptr);

}  // namespace oz
