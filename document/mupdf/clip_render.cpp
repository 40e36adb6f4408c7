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
    fz_pixmap* pix = fz_new_pixmap_with_bbox(ctx, fz_device_rgb(ctx), box, nullptr, 0);
    fz_device* dev = nullptr;
    fz_var(dev);
    fz_try(ctx) {
      fz_clear_pixmap_with_value(ctx, pix, 255);
      dev = fz_new_draw_device(ctx, fz_identity, pix);
      fz_run_page_contents(ctx, &page->super, dev, ctm, cookie);
      fz_close_device(ctx, dev);
    }
    fz_always(ctx) fz_drop_device(ctx, dev);
    fz_catch(ctx) {
      if (fz_caught(ctx) == FZ_ERROR_ABORT) return pix;  // out of time: the part drawn
      fz_drop_pixmap(ctx, pix);
      fz_rethrow(ctx);
    }
    return pix;
  }));
}

}  // namespace oz
