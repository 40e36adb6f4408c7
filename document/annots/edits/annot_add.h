// Adding annotations and links to a page of the model: each call is one undo step.
// Points and rectangles are in unrotated page space; colours are fractions 0..1.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "document/model/pdf_model.h"
#include "base/text.h"

namespace oz {

enum class MarkupKind { highlight, underline, strikeout, squiggly };

// Answers the new annotation's xref; the page stays held.
// Keeps the rectangles larger than 0.5 pt both ways; none left: "Drag across some text first."
int add_markup_rects(PdfModel& model, int i, MarkupKind kind, const std::vector<Rect>& rects, Rgb colour);
// The boxes of the page's words that meet the rectangle (edges touching count).
std::vector<Rect> words_in(const PdfModel& model, int i, Rect rect);
// A markup over the words the dragged rectangle meets, or over the rectangle itself when it
// meets none; nothing is refused.
int add_markup(PdfModel& model, int i, MarkupKind kind, Rect rect, Rgb colour);
int add_ink(PdfModel& model, int i, const std::vector<std::vector<Point>>& strokes, Rgb colour, double width);
int add_rect(PdfModel& model, int i, Rect rect, Rgb colour, double width, std::optional<Rgb> fill = std::nullopt,
             bool ellipse = false);
int add_line(PdfModel& model, int i, Point start, Point end, Rgb colour, double width, bool arrow = false);
// The box is sized to the text in the face ("helv", "hebo", "tiro", "tibo", "cour", "cobo")
// and laid with its top left at the point as the page is shown.
int add_textbox(PdfModel& model, int i, Point top_left, const std::string& text, double size, Rgb colour,
                const std::string& face = "helv", bool border = false);
// A text box of the size given, as part of the undo step the caller has taken.
struct BoxSize;
int add_textbox_to_step(PdfModel& model, int i, Point top_left, BoxSize box, const std::string& text, double size,
                        Rgb colour, const std::string& face = "helv", bool border = false);
int add_note(PdfModel& model, int i, Point at, const std::string& text, Rgb colour = {1, 0.8, 0});
// The same note with the icon given, as part of the undo step the caller has taken.
int add_note_to_step(PdfModel& model, int i, Point at, const std::string& text, Rgb colour, const char* icon);
// A link to a web address the caller has completed.
void add_link(PdfModel& model, int i, Rect rect, const std::string& uri);
// A Stamp annotation showing the PNG (already turned for the page), with its own /Name,
// the author and subject given, no contents and the Print flag alone.
int add_stamp(PdfModel& model, int i, Rect rect, std::string_view png, const std::string& subject,
              const std::string& author);

// Copies of a stamp in page-space boxes of their pages, one undo step: the picture (upright
// as the pages are shown) enters the document once and every copy's look shows it, turned
// for its page. Answers the copies' xrefs; no copy still takes the step.
struct StampCopy {
  int page;
  Rect rect;
};
std::vector<int> add_stamp_copies(PdfModel& model, std::string_view png, const std::vector<StampCopy>& copies,
                                  const std::string& subject, const std::string& author);

// The annotation's look as its page is shown, `scale` times its size, with transparency.
std::string annot_look_png(pdf_annot* annot, double scale);

// The size of a text box for the text: widest line + 6 by size x 1.3 x lines + 6.
struct BoxSize {
  double w, h;
};
BoxSize textbox_size(const std::string& text, double size, const std::string& face);

}  // namespace oz
