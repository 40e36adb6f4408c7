/*
 * Walks a page's annotations or widgets to match one to its object number, and turns its box to
 * unrotated page space. The pointers answered belong to the page passed in, so they must not
 * outlive it; the xref is what callers can keep.
 */
#include "document/annots/edits/annot_find.h"

namespace oz {

int annot_xref(pdf_annot* annot) {
  return mu_call([&](fz_context* ctx) noexcept { return pdf_to_num(ctx, pdf_annot_obj(ctx, annot)); });
}

pdf_annot* find_annot(pdf_page* page, int xref) {
  // An annotation stored directly in the page's array has number 0, so looking for 0 would match
  // the wrong thing.
  if (xref <= 0) return nullptr;
  return mu_call([&](fz_context* ctx) noexcept {
    for (pdf_annot* a = pdf_first_annot(ctx, page); a; a = pdf_next_annot(ctx, a))
      if (pdf_to_num(ctx, pdf_annot_obj(ctx, a)) == xref) return a;
    return static_cast<pdf_annot*>(nullptr);
  });
}

pdf_annot* find_widget(pdf_page* page, int xref) {
  if (xref <= 0) return nullptr;
  return mu_call([&](fz_context* ctx) noexcept {
    for (pdf_annot* w = pdf_first_widget(ctx, page); w; w = pdf_next_widget(ctx, w))
      if (pdf_to_num(ctx, pdf_annot_obj(ctx, w)) == xref) return w;
    return static_cast<pdf_annot*>(nullptr);
  });
}

Rect annot_page_rect(pdf_annot* annot, const PageFrame& frame) {
  fz_rect r = mu_call([&](fz_context* ctx) noexcept { return pdf_bound_annot(ctx, annot); });
  return frame.rect_to_page({r.x0, r.y0, r.x1, r.y1});
}

}  // namespace oz
