/*
 * Scales the clip to a whole-pixel box and runs the page's contents into it under a budget's
 * cookie.
 */
#include "document/mupdf/clip_render.h"

#include "document/mupdf/page_budget.h"

namespace oz {

PixmapPtr render_clip(pdf_page* page, fz_rect clip, double zoom) {
  float z = float(zoom);
  PageBudget budget(kDrawBudget);  // past it the part drawn is the picture
  fz_cookie* cookie = budget.cookie();
  return PixmapPtr(mu_call([&](fz_context* ctx) noexcept {
    fz_matrix ctm = fz_scale(z, z);
    fz_irect box = fz_round_rect(fz_transform_rect(clip, ctm));
    // Identity here because the run already applies ctm; scaling in both would zoom twice.
    return draw_white_pixmap(ctx, box, fz_identity,
                             [&](fz_device* dev) { fz_run_page_contents(ctx, &page->super, dev, ctm, cookie); });
  }));
}

}  // namespace oz
