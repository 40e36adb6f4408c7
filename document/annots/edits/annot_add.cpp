/*
 * Adds annotations to a page: text markup, ink, shapes, lines, text boxes, notes, links and
 * picture stamps. Callers give positions in the page's own space, and PageFrame turns them into
 * the page as shown, which MuPDF's annotation setters expect. Apart from links, everything goes
 * through build_annotation, which creates the annotation, lets a callback fill it in, redraws its
 * look and returns its xref. The functions ending in _to_step must run inside an undo step the
 * caller has opened; the others open their own.
 */
#include "document/annots/edits/annot_add.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "document/annots/edits/annot_find.h"
#include "document/annots/looks/annot_look.h"
#include "document/fonts/builtin_faces.h"
#include "document/fonts/font_resolve.h"
#include "document/text/unicode_text.h"
#include "document/annots/looks/freetext_look.h"
#include "document/model/model_step.h"
#include "document/mupdf/mu_pdf.h"
#include "document/text/page_text.h"
#include "base/errors.h"

namespace oz {

namespace {

using AnnotPtr = MuPtr<pdf_annot, pdf_drop_annot>;

// The whole rectangle is converted, not just one corner, because a quarter turn swaps its width
// and height.
fz_rect shown_rect(const PageFrame& frame, Rect page_rect) {
  Rect r = frame.rect_to_shown(page_rect);
  return fz_make_rect(float(r.x0), float(r.y0), float(r.x1), float(r.y1));
}

fz_point shown_point(const PageFrame& frame, Point p) {
  Point s = frame.to_shown(p);
  return fz_make_point(float(s.x), float(s.y));
}

void set_annot_colour(pdf_annot* annot, Rgb c) {
  float f[3] = {float(c[0]), float(c[1]), float(c[2])};
  mu_try([&](fz_context* ctx) noexcept { pdf_set_annot_color(ctx, annot, 3, f); });
}

// A new annotation of the type on the held page, built, its look rebuilt; in the undo step
// the caller has taken.
template <class Build>
int build_annotation(PdfModel& model, int i, enum pdf_annot_type type, Build&& build) {
  pdf_page* page = model.hold_page(i);
  PageFrame frame = model.frame(i);
  // The handle holds its own reference and drops it on return.
  AnnotPtr annot(mu_call([&](fz_context* ctx) noexcept { return pdf_create_annot(ctx, page, type); }));
  build(annot.get(), frame);
  // Must come after build, since the look is drawn from the properties set there.
  refresh_look(annot.get());
  return annot_xref(annot.get());
}

// The same as one undo step of its own.
template <class Build>
int add_annotation(PdfModel& model, int i, enum pdf_annot_type type, Build&& build) {
  return one_step(model, [&] { return build_annotation(model, i, type, build); });
}

enum pdf_annot_type markup_type(MarkupKind kind) {
  switch (kind) {
    case MarkupKind::underline: return PDF_ANNOT_UNDERLINE;
    case MarkupKind::strikeout: return PDF_ANNOT_STRIKE_OUT;
    case MarkupKind::squiggly: return PDF_ANNOT_SQUIGGLY;
    // Highlight also serves any kind not listed above.
    default: return PDF_ANNOT_HIGHLIGHT;
  }
}

}  // namespace

namespace {

// All rectangles become quads of one annotation, so a marked passage is selected, recoloured or
// deleted as a unit.
int markup_annotation(PdfModel& model, int i, MarkupKind kind, const std::vector<Rect>& rects, Rgb colour) {
  return add_annotation(model, i, markup_type(kind), [&](pdf_annot* annot, const PageFrame& frame) {
    for (const Rect& r : rects) {
      fz_rect box = shown_rect(frame, r);
      mu_try([&](fz_context* ctx) noexcept { pdf_add_annot_quad_point(ctx, annot, fz_quad_from_rect(box)); });
    }
    set_annot_colour(annot, colour);
  });
}

// Edges touching count: a drag of no height across a line still meets its words.
bool meets_or_touches(const Rect& a, const Rect& b) { return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1; }

}  // namespace

// Takes rectangles already chosen by the caller. Those of 0.5 or less in either direction are left
// out, and if none remains it throws before an undo step is opened.
int add_markup_rects(PdfModel& model, int i, MarkupKind kind, const std::vector<Rect>& rects, Rgb colour) {
  std::vector<Rect> kept;
  for (const Rect& r : rects)
    if (r.width() > 0.5 && r.height() > 0.5) kept.push_back(r);
  if (kept.empty()) throw ValueError("Drag across some text first.");
  return markup_annotation(model, i, kind, kept, colour);
}

std::vector<Rect> words_in(const PdfModel& model, int i, Rect rect) {
  // A drag may go up or to the left: from (50, 80) to (10, 20) it is sorted to 10 20 50 80,
  // without which no word would pass the test.
  Rect area{std::min(rect.x0, rect.x1), std::min(rect.y0, rect.y1), std::max(rect.x0, rect.x1),
            std::max(rect.y0, rect.y1)};
  PagePtr page = model.page(i);
  std::vector<Rect> found;
  for (const Word& w : page_words(read_page_text(page.get())))
    if (meets_or_touches(w.rect, area)) found.push_back(w.rect);
  return found;
}

int add_markup(PdfModel& model, int i, MarkupKind kind, Rect rect, Rgb colour) {
  std::vector<Rect> rects = words_in(model, i, rect);
  // With no words under the drag, as on a scanned page, the dragged rectangle itself is marked.
  if (rects.empty()) rects.push_back(rect);
  return markup_annotation(model, i, kind, rects, colour);
}

int add_ink(PdfModel& model, int i, const std::vector<std::vector<Point>>& strokes, Rgb colour, double width) {
  if (strokes.empty()) throw ValueError("Draw a little longer line.");
  return add_annotation(model, i, PDF_ANNOT_INK, [&](pdf_annot* annot, const PageFrame& frame) {
    // Each stroke is a list of its own, so lifting the pen leaves a gap, while all of them belong
    // to one annotation.
    for (const auto& stroke : strokes) {
      std::vector<fz_point> points;
      for (const Point& p : stroke) points.push_back(shown_point(frame, p));
      mu_try([&](fz_context* ctx) noexcept {
        pdf_add_annot_ink_list(ctx, annot, int(points.size()), points.data());
      });
    }
    set_annot_colour(annot, colour);
    mu_try([&](fz_context* ctx) noexcept { pdf_set_annot_border(ctx, annot, float(width)); });
  });
}

int add_rect(PdfModel& model, int i, Rect rect, Rgb colour, double width, std::optional<Rgb> fill, bool ellipse) {
  return add_annotation(model, i, ellipse ? PDF_ANNOT_CIRCLE : PDF_ANNOT_SQUARE,
                        [&](pdf_annot* annot, const PageFrame& frame) {
                          fz_rect box = shown_rect(frame, rect);
                          float inside[3] = {0, 0, 0};
                          // Converted before the MuPDF call; without a fill the interior colour is
                          // not set at all.
                          if (fill) std::transform(fill->begin(), fill->end(), inside, [](double v) { return float(v); });
                          mu_try([&](fz_context* ctx) noexcept {
                            pdf_set_annot_rect(ctx, annot, box);
                            pdf_set_annot_border(ctx, annot, float(width));
                            if (fill) pdf_set_annot_interior_color(ctx, annot, 3, inside);
                          });
                          set_annot_colour(annot, colour);
                        });
}

int add_line(PdfModel& model, int i, Point start, Point end, Rgb colour, double width, bool arrow) {
  return add_annotation(model, i, PDF_ANNOT_LINE, [&](pdf_annot* annot, const PageFrame& frame) {
    fz_point a = shown_point(frame, start), b = shown_point(frame, end);
    mu_try([&](fz_context* ctx) noexcept {
      pdf_set_annot_line(ctx, annot, a, b);
      pdf_set_annot_border(ctx, annot, float(width));
      // The two styles belong to the start and the end of the line, so the arrowhead sits at
      // `end`.
      if (arrow) pdf_set_annot_line_ending_styles(ctx, annot, PDF_ANNOT_LE_NONE, PDF_ANNOT_LE_OPEN_ARROW);
    });
    set_annot_colour(annot, colour);
  });
}

namespace {

// The width of a line written glyph by glyph in a face holding its letters, as the box's look
// writes it.
double glyphs_width(fz_font* font, const std::string& utf8, double size) {
  // Advances are in units of the font size: three glyphs of 0.5 at size 12 give 1.5 * 12 = 18.
  double width = 0;
  for (char32_t c : utf8_to_u32(utf8))
    width += mu_call([&](fz_context* ctx) noexcept { return fz_advance_glyph(ctx, font, fz_encode_character(ctx, font, int(c)), 0); });
  return width * size;
}

}  // namespace

// Measures the text without touching the document. Text that needs shaping is measured by the
// shaper; other text is measured line by line in the face that will draw it. Both ways add the
// padding on all four sides.
BoxSize textbox_size(const std::string& text, double size, const std::string& face) {
  if (needs_shaping(text)) {
    auto [w, h] = shaped_size(text, face, size);
    // Two lines hold one newline, hence the extra one. The shaper's height is used only when it
    // exceeds the plain line spacing.
    size_t lines = size_t(std::count(text.begin(), text.end(), '\n')) + 1;
    return {w + 2 * TEXTBOX_PAD, std::max(h, size * TEXTBOX_LEADING * double(lines)) + 2 * TEXTBOX_PAD};
  }
  const BuiltinFace& builtin = builtin_face(face);
  std::optional<ResolvedFont> drawing;  // the face that draws letters the built-in one lacks
  try {
    ResolvedFont resolved = builtin_for_text(builtin.code, "", text);
    // Without bytes `drawing` stays empty, and the built-in face does the measuring.
    if (resolved.bytes) drawing = std::move(resolved);
  } catch (const UserError&) {
    // No face has them: measured as the built-in face's "?".
  }
  // The font, the form of the text and the measuring function go together: a resolved face takes
  // the UTF-8 text glyph by glyph, the built-in face takes its WinAnsi form. Mixing them would
  // measure the wrong characters.
  FontPtr font = drawing ? font_object(drawing->resource, drawing->bytes) : load_builtin_font(builtin);
  std::vector<std::string> lines = lines_of(drawing ? text : winansi(text));
  double widest = 0;
  for (const std::string& line : lines)
    widest = std::max(widest, drawing ? glyphs_width(font.get(), line, size) : line_width(font.get(), line, size));
  return {widest + 2 * TEXTBOX_PAD, size * TEXTBOX_LEADING * double(lines.size()) + 2 * TEXTBOX_PAD};
}

int add_textbox_to_step(PdfModel& model, int i, Point top_left, BoxSize box, const std::string& text, double size,
                        Rgb colour, const std::string& face, bool border) {
  const char* resource = builtin_face(face).resource;
  return build_annotation(model, i, PDF_ANNOT_FREE_TEXT, [&](pdf_annot* annot, const PageFrame& frame) {
    // Laid out as the page is shown, so it reads upright on a turned page.
    Point at = frame.to_shown(top_left);
    // The size is added after the corner is converted, so it is never swapped by a turn: a 100 x
    // 20 box whose corner is shown at (50, 60) covers 50 60 150 80 at any rotation.
    fz_rect shown = fz_make_rect(float(at.x), float(at.y), float(at.x + box.w), float(at.y + box.h));
    float c[3] = {float(colour[0]), float(colour[1]), float(colour[2])};
    mu_try([&](fz_context* ctx) noexcept {
      pdf_set_annot_rect(ctx, annot, shown);
      pdf_set_annot_contents(ctx, annot, text.c_str());
      // The letters take their colour from here, so removing C below does not affect them.
      pdf_set_annot_default_appearance(ctx, annot, resource, float(size), 3, c);
      pdf_set_annot_border(ctx, annot, border ? 1.0f : 0.0f);
      pdf_obj* obj = pdf_annot_obj(ctx, annot);
      // C is set only for a bordered box; otherwise it is removed, along with any value it had
      // from creation.
      if (border)
        pdf_set_annot_color(ctx, annot, 3, c);
      else
        pdf_dict_del(ctx, obj, PDF_NAME(C));
      pdf_dict_del(ctx, obj, PDF_NAME(IC));
      // Written only on a turned page, so an upright one carries no Rotate entry.
      if (frame.rotation) pdf_dict_put_int(ctx, obj, PDF_NAME(Rotate), frame.rotation);
    });
  });
}

int add_textbox(PdfModel& model, int i, Point top_left, const std::string& text, double size, Rgb colour,
                const std::string& face, bool border) {
  // Measured before the step is opened, so an error in measuring leaves no step behind.
  BoxSize box = textbox_size(text, size, face);
  return one_step(model, [&] { return add_textbox_to_step(model, i, top_left, box, text, size, colour, face, border); });
}

int add_note_to_step(PdfModel& model, int i, Point at, const std::string& text, Rgb colour, const char* icon) {
  return build_annotation(model, i, PDF_ANNOT_TEXT, [&](pdf_annot* annot, const PageFrame& frame) {
    fz_point p = shown_point(frame, at);
    // The icon is drawn upright from the corner that is top left in the page's own space, which
    // a turned page shows elsewhere: the box is moved so that corner is the click.
    constexpr float kIcon = 20;
    // For a click shown at (100, 100) the box starts at (100, 100) on an unturned page, at (80,
    // 100) at 90 degrees, at (80, 80) at 180 and at (100, 80) at 270.
    if (frame.rotation == 90 || frame.rotation == 180) p.x -= kIcon;
    if (frame.rotation == 180 || frame.rotation == 270) p.y -= kIcon;
    mu_try([&](fz_context* ctx) noexcept {
      pdf_set_annot_rect(ctx, annot, fz_make_rect(p.x, p.y, p.x + kIcon, p.y + kIcon));
      pdf_set_annot_icon_name(ctx, annot, icon);
      pdf_set_annot_contents(ctx, annot, text.c_str());
    });
    set_annot_colour(annot, colour);
  });
}

int add_note(PdfModel& model, int i, Point at, const std::string& text, Rgb colour) {
  return one_step(model, [&] { return add_note_to_step(model, i, at, text, colour, "Note"); });
}

// Links do not use build_annotation: they have no look to redraw, and no xref is returned.
void add_link(PdfModel& model, int i, Rect rect, const std::string& uri) {
  one_step(model, [&] {
    pdf_page* page = model.hold_page(i);
    fz_rect box = shown_rect(model.frame(i), rect);
    // The created link comes with a reference for the caller, which is dropped at once; the page
    // keeps its own.
    mu_try([&](fz_context* ctx) noexcept { fz_drop_link(ctx, pdf_create_link(ctx, page, box, uri.c_str())); });
  });
}

namespace {

// Draws the picture's unit square into a w x h box, turned anticlockwise by `turn` degrees
// (a multiple of 90), so that the page's own turn brings it back upright.
std::string stamp_content(double w, double h, int turn) {
  bool sideways = turn == 90 || turn == 270;
  // The picture's size before the turn. A 100 x 40 box with a turn of 90 takes a picture 40 wide
  // and 100 high.
  double uw = sideways ? h : w, uh = sideways ? w : h;
  double m[6] = {uw, 0, 0, uh, 0, 0};
  // The last two numbers move the turned picture back into the box. For that 100 x 40 box the
  // matrix is 0 40 -100 0 100 0: the corner (0, 0) goes to (100, 0) and (1, 1) to (0, 40), so the
  // picture fills the box exactly.
  if (turn == 90) m[0] = 0, m[1] = uw, m[2] = -uh, m[3] = 0, m[4] = uh, m[5] = 0;
  if (turn == 180) m[0] = -uw, m[1] = 0, m[2] = 0, m[3] = -uh, m[4] = uw, m[5] = uh;
  if (turn == 270) m[0] = 0, m[1] = -uw, m[2] = uh, m[3] = 0, m[4] = 0, m[5] = uw;
  // %g writes at most six significant digits, so six numbers and the operators fit with room to
  // spare.
  char content[192];
  std::snprintf(content, sizeof content, "q %g %g %g %g %g %g cm /Img Do Q\n", m[0], m[1], m[2], m[3], m[4], m[5]);
  return content;
}

void dress_stamp(pdf_annot* annot, const PageFrame& frame, Rect rect, pdf_obj* image_ref, int turn,
                 const std::string& subject, const std::string& author) {
  fz_rect box = shown_rect(frame, rect);
  // Taken from the page's own rectangle, not from the shown box, whose sides are swapped on a
  // quarter-turned page.
  float w = float(rect.width()), h = float(rect.height());
  std::string content = stamp_content(w, h, turn);
  mu_try([&](fz_context* ctx) noexcept {
    pdf_document* doc = pdf_annot_page(ctx, annot)->doc;
    pdf_obj* obj = pdf_annot_obj(ctx, annot);
    // Our own name first: MuPDF redraws stamps with a standard name (the default "Draft").
    pdf_dict_put_name(ctx, obj, PDF_NAME(Name), subject.c_str());
    pdf_set_annot_rect(ctx, annot, box);
    pdf_set_annot_author(ctx, annot, author.c_str());
    // The dictionary takes over the new string, so it needs no drop here.
    pdf_dict_puts_drop(ctx, obj, "Subj", pdf_new_text_string(ctx, subject.c_str()));
    pdf_set_annot_contents(ctx, annot, "");
    // Replaces the whole set of flags, leaving only the one that makes the stamp print.
    pdf_set_annot_flags(ctx, annot, PDF_ANNOT_IS_PRINT);
    pdf_obj* res = nullptr;
    pdf_obj* form = nullptr;
    fz_buffer* stream = nullptr;
    fz_var(res);
    fz_var(form);
    fz_var(stream);
    fz_try(ctx) {
      res = pdf_new_dict(ctx, doc, 1);
      // The name must match the "/Img Do" that stamp_content writes, or the form would find no
      // picture.
      pdf_dict_puts(ctx, pdf_dict_put_dict(ctx, res, PDF_NAME(XObject), 1), "Img", image_ref);
      stream = fz_new_buffer_from_copied_data(ctx, (const unsigned char*)content.data(), content.size());
      form = pdf_new_xobject(ctx, doc, fz_make_rect(0, 0, w, h), fz_identity, res, stream);
      // The form becomes the normal appearance, with a box of the same w x h that its content
      // fills.
      pdf_dict_put(ctx, pdf_dict_put_dict(ctx, obj, PDF_NAME(AP), 1), PDF_NAME(N), form);
    }
    // The objects they were put into hold their own references, so these are dropped on success as
    // well as on failure.
    fz_always(ctx) {
      fz_drop_buffer(ctx, stream);
      pdf_drop_obj(ctx, form);
      pdf_drop_obj(ctx, res);
    }
    fz_catch(ctx) fz_rethrow(ctx);
  });
}

}  // namespace

int add_stamp(PdfModel& model, int i, Rect rect, std::string_view png, const std::string& subject,
              const std::string& author) {
  return add_annotation(model, i, PDF_ANNOT_STAMP, [&](pdf_annot* annot, const PageFrame& frame) {
    // The picture is stored inside the undo step, like the annotation that uses it. The turn of 0
    // below lays it along the page's own axes.
    ObjPtr picture = add_picture_object(model.doc(), png).ref;
    dress_stamp(annot, frame, rect, picture.get(), 0, subject, author);
  });
}

std::vector<int> add_stamp_copies(PdfModel& model, std::string_view png, const std::vector<StampCopy>& copies,
                                  const std::string& subject, const std::string& author) {
  // All copies share one undo step and one picture object: ten stamps store the image once. The
  // xrefs come back in the order of the copies.
  return one_step(model, [&] {
    std::vector<int> xrefs;
    // Leaves before the picture is added, so an empty list stores no unused image.
    if (copies.empty()) return xrefs;
    ObjPtr picture = add_picture_object(model.doc(), png).ref;
    for (const StampCopy& copy : copies)
      xrefs.push_back(build_annotation(model, copy.page, PDF_ANNOT_STAMP, [&](pdf_annot* annot, const PageFrame& frame) {
        // The turn is that of each copy's own page, so one call can stamp upright and turned pages
        // alike.
        dress_stamp(annot, frame, copy.rect, picture.get(), frame.rotation, subject, author);
      }));
    return xrefs;
  });
}

std::string annot_look_png(pdf_annot* annot, double scale) {
  PixmapPtr pix(mu_call([&](fz_context* ctx) noexcept {
    // Scale 2 turns a look of 100 x 20 into about 200 x 40 pixels. The final 1 asks for an alpha
    // channel, so whatever the look does not paint stays transparent.
    return pdf_new_pixmap_from_annot(ctx, annot, fz_scale(float(scale), float(scale)), fz_device_rgb(ctx), nullptr, 1);
  }));
  return png_bytes(pix.get());
}

}  // namespace oz
