/*
 * Runs a page's contents through a MuPDF device, either to collect structured text that is then
 * written out as a string, or to watch for an image. The inner functions hold raw pointers and
 * clean up with fz_try, fz_always and fz_catch. The public ones call them through budgeted or
 * mu_call and keep the results in owning handles.
 */
#include "document/text/plain_text.h"

#include "document/mupdf/mu_context.h"
#include "document/mupdf/page_budget.h"

namespace oz {

namespace {

using StextPtr = MuPtr<fz_stext_page, fz_drop_stext_page>;

fz_stext_page* plain_stext(fz_context* ctx, pdf_page* page, fz_cookie* cookie) {
  fz_stext_page* text = nullptr;
  fz_device* dev = nullptr;
  // A throw jumps back by longjmp, so locals set inside fz_try need fz_var, or the cleanup could
  // read stale values.
  fz_var(text);
  fz_var(dev);
  fz_try(ctx) {
    fz_stext_options options{};
    text = new_plain_stext(ctx, page);
    dev = fz_new_stext_device(ctx, text, &options);
    fz_run_page_contents(ctx, &page->super, dev, fz_identity, cookie);
    fz_close_device(ctx, dev);
  }
  fz_always(ctx) fz_drop_device(ctx, dev);
  fz_catch(ctx) {
    // Dropped only on failure; on success the caller owns the page.
    fz_drop_stext_page(ctx, text);
    fz_rethrow(ctx);
  }
  return text;
}

// Stops the interpreter at the first image: nothing else is needed.
struct ImageSpy {
  // Must stay the first member, since the callbacks cast fz_device* to ImageSpy*.
  fz_device super;
  bool seen;
};

void saw_image(fz_context* ctx, fz_device* dev) {
  reinterpret_cast<ImageSpy*>(dev)->seen = true;
  fz_throw(ctx, FZ_ERROR_ABORT, "image found");
}
void on_image(fz_context* ctx, fz_device* dev, fz_image*, fz_matrix, float, fz_color_params) { saw_image(ctx, dev); }
void on_image_mask(fz_context* ctx, fz_device* dev, fz_image*, fz_matrix, fz_colorspace*, const float*, float,
                   fz_color_params) {
  saw_image(ctx, dev);
}

int draws_images(fz_context* ctx, pdf_page* page) {
  fz_device* dev = nullptr;
  int seen = 0;
  fz_var(dev);
  fz_var(seen);
  fz_try(ctx) {
    auto* spy = fz_new_derived_device(ctx, ImageSpy);
    dev = &spy->super;
    spy->seen = false;
    dev->fill_image = on_image;
    dev->fill_image_mask = on_image_mask;
    fz_run_page_contents(ctx, &page->super, dev, fz_identity, nullptr);
    fz_close_device(ctx, dev);
  }
  fz_always(ctx) {
    // Read before the drop frees the spy; dev is still null if creating it failed.
    if (dev) seen = reinterpret_cast<ImageSpy*>(dev)->seen;
    fz_drop_device(ctx, dev);
  }
  fz_catch(ctx) {
    // The throw from saw_image ends here as a plain yes; an error before any image goes on to the
    // caller.
    if (!seen) fz_rethrow(ctx);
  }
  return seen;
}

}  // namespace

std::string page_plain_text(pdf_page* page) {
  PageBudget budget(kTextBudget);
  fz_cookie* cookie = budget.cookie();
  StextPtr text(budgeted(budget, [&](fz_context* ctx) noexcept { return plain_stext(ctx, page, cookie); }));
  return plain_text_of(text.get());
}

fz_stext_page* new_plain_stext(fz_context* ctx, pdf_page* page) {
  return fz_new_stext_page(ctx, fz_bound_page(ctx, &page->super));
}

std::string plain_text_of(fz_stext_page* stext) {
  BufferPtr buffer(mu_call([&](fz_context* ctx) noexcept { return fz_new_buffer_from_stext_page(ctx, stext); }));
  unsigned char* data = nullptr;
  size_t size = mu_call([&](fz_context* ctx) noexcept { return fz_buffer_storage(ctx, buffer.get(), &data); });
  // Copied while buffer still owns the bytes data points to.
  return std::string(reinterpret_cast<const char*>(data), size);
}

bool page_draws_images(pdf_page* page) {
  return mu_call([&](fz_context* ctx) noexcept { return draws_images(ctx, page); }) != 0;
}

}  // namespace oz
