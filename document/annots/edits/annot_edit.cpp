/*
 * Finds, changes and deletes annotations through MuPDF's page objects. Points and boxes come in
 * unrotated page space and are turned to the space the page is shown in, where MuPDF keeps
 * annotation boxes, before they are compared or set. Deleting and setting text take their own undo
 * step and look the annotation up by xref inside it; moving and hiding work on a handle within a
 * step the caller has taken.
 */
#include "document/annots/edits/annot_edit.h"

#include "document/annots/edits/annot_find.h"
#include "document/annots/looks/annot_look.h"
#include "document/model/model_step.h"

namespace oz {

namespace {

// The pair of functions passed decides whether annotations or widgets are walked. The first hit in
// the page's order wins, so where two boxes overlap the earlier one is answered.
template <class First, class Next>
int first_holding(pdf_page* page, Point shown, First first, Next next) {
  return mu_call([&](fz_context* ctx) noexcept {
    fz_point p = fz_make_point(float(shown.x), float(shown.y));
    for (pdf_annot* a = first(ctx, page); a; a = next(ctx, a))
      if (fz_is_point_inside_rect(p, pdf_bound_annot(ctx, a))) return pdf_to_num(ctx, pdf_annot_obj(ctx, a));
    return 0;
  });
}

fz_rect to_fz(Rect r) { return fz_make_rect(float(r.x0), float(r.y0), float(r.x1), float(r.y1)); }

}  // namespace

int annot_at(PdfModel& model, int i, Point at) {
  pdf_page* page = model.hold_page(i);
  return first_holding(page, model.frame(i).to_shown(at), pdf_first_annot, pdf_next_annot);
}

int widget_at(PdfModel& model, int i, Point at) {
  pdf_page* page = model.hold_page(i);
  return first_holding(page, model.frame(i).to_shown(at), pdf_first_widget, pdf_next_widget);
}

bool delete_annot(PdfModel& model, int i, int xref) {
  bool found = false;
  // The step is entered before the lookup, so an xref that is gone still passes through one_step
  // and only the answer tells.
  one_step(model, [&] {
    pdf_annot* annot = find_annot(model.hold_page(i), xref);
    if (!annot) return;
    found = true;
    mu_try([&](fz_context* ctx) noexcept { pdf_delete_annot(ctx, pdf_annot_page(ctx, annot), annot); });
  });
  return found;
}

bool set_annot_text(PdfModel& model, int i, int xref, const std::string& text) {
  bool found = false;
  one_step(model, [&] {
    pdf_annot* annot = find_annot(model.hold_page(i), xref);
    if (!annot) return;
    found = true;
    mu_try([&](fz_context* ctx) noexcept { pdf_set_annot_contents(ctx, annot, text.c_str()); });
    refresh_look(annot);
  });
  return found;
}

// Moves both corners alike, so the size stays: x from 10 to 30 with d.x = 5 becomes 15 to 35.
void shift_annot(pdf_annot* annot, const PageFrame& frame, Point d) {
  Rect r = annot_page_rect(annot, frame);
  place_annot(annot, frame, {r.x0 + d.x, r.y0 + d.y, r.x1 + d.x, r.y1 + d.y});
}

void place_annot(pdf_annot* annot, const PageFrame& frame, Rect page_rect) {
  fz_rect shown = to_fz(frame.rect_to_shown(page_rect));
  mu_try([&](fz_context* ctx) noexcept { pdf_set_annot_rect(ctx, annot, shown); });
  refresh_look(annot);
}

void set_annot_hidden(pdf_annot* annot, bool hidden) {
  mu_try([&](fz_context* ctx) noexcept {
    int flags = pdf_annot_flags(ctx, annot);
    // Only the hidden bit changes; the other flags, such as print, stay as they were.
    pdf_set_annot_flags(ctx, annot, hidden ? flags | PDF_ANNOT_IS_HIDDEN : flags & ~PDF_ANNOT_IS_HIDDEN);
  });
  refresh_look(annot);
}

bool annot_hidden(pdf_annot* annot) {
  return mu_call([&](fz_context* ctx) noexcept { return pdf_annot_flags(ctx, annot) & PDF_ANNOT_IS_HIDDEN; }) != 0;
}

}  // namespace oz
