/*
 * Turns a picture entry of a page into JPEG or PNG bytes that look as the page shows them. An
 * entry with an object number is loaded from the document, where a plain, unturned JPEG is handed
 * out as stored and anything else is decoded, given its mask, oriented and encoded as PNG. An
 * entry without a number, or one whose loading fails, is drawn from the page instead. Pixels
 * decoded on the way travel with the result, and pixels_of returns them or decodes the bytes when
 * there are none.
 */
#include "editing/pictures/picture_image.h"

#include <algorithm>
#include <cmath>

#include "base/log.h"
#include "document/model/pdf_model.h"
#include "document/mupdf/mu_handles.h"
#include "document/pictures/image_open.h"
#include "document/pictures/picture_png.h"
#include "editing/pictures/orientation.h"
#include "shell/docs/render_limits.h"

namespace oz {

namespace {

// Pixels per point when a picture is drawn from the page, which is 144 to 432 dpi.
constexpr double MIN_SCALE = 2, MAX_SCALE = 6;

// Copies a pixmap's samples (without its alpha) into an image.
vips::VImage image_of_pixmap(fz_pixmap* pix) {
  // n counts the alpha as a component, so colours is what remains: an RGB pixmap with alpha has n
  // 4 and colours 3.
  int w = pix->w, h = pix->h, n = pix->n, colours = pix->n - pix->alpha;
  std::vector<unsigned char> packed(size_t(w) * size_t(h) * size_t(colours));
  for (int y = 0; y < h; ++y) {
    // Rows are found by stride, since a pixmap row may be longer than w * n bytes; the packed copy
    // has no such gaps.
    const unsigned char* row = pix->samples + ptrdiff_t(y) * pix->stride;
    unsigned char* out = packed.data() + size_t(y) * size_t(w) * size_t(colours);
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < colours; ++c) out[size_t(x) * colours + c] = row[size_t(x) * n + c];
  }
  ensure_vips();
  vips::VImage image = vips::VImage::new_from_memory(packed.data(), packed.size(), w, h, colours, VIPS_FORMAT_UCHAR);
  // Raw memory carries no meaning for its bands, so the image is tagged as grey or sRGB for the
  // conversions and encoders that follow.
  return image.copy(vips::VImage::option()->set("interpretation", colours == 1 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB))
      .copy_memory();  // the packed rows go when this returns
}

// The image's pixels, grey or RGB.
PixmapPtr pixels(fz_image* image) {
  // No subarea and no matrix means the whole image at its stored size, not scaled to the page.
  PixmapPtr pix(mu_call([&](fz_context* ctx) noexcept { return fz_get_pixmap_from_image(ctx, image, nullptr, nullptr, nullptr, nullptr); }));
  fz_colorspace* cs = pix->colorspace;
  bool plain = mu_call([&](fz_context* ctx) noexcept { return cs && (fz_colorspace_is_gray(ctx, cs) || fz_colorspace_is_rgb(ctx, cs)); });
  if (plain) return pix;
  // image_of_pixmap tags anything but a single band as sRGB, so other colour spaces, such as CMYK,
  // have to be converted before they get there.
  return PixmapPtr(mu_call([&](fz_context* ctx) noexcept {
    return fz_convert_pixmap(ctx, pix.get(), fz_device_rgb(ctx), nullptr, nullptr, fz_default_color_params, 0);
  }));
}

// The picture with its soft mask as the alpha channel.
vips::VImage masked(fz_image* image) {
  vips::VImage colour = image_of_pixmap(pixels(image).get());
  vips::VImage mask = image_of_pixmap(pixels(image->mask).get()).extract_band(0);
  // A mask may have its own resolution, but bands can only be joined at one size. A 500 x 200 mask
  // for a 1000 x 800 picture is scaled by 2 across and 4 down.
  if (mask.width() != colour.width() || mask.height() != colour.height())
    mask = mask.resize(double(colour.width()) / mask.width(),
                       vips::VImage::option()->set("vscale", double(colour.height()) / mask.height()));
  // Grey is widened to three bands first, so the result has four with the mask rather than two.
  if (colour.bands() == 1) colour = colour.colourspace(VIPS_INTERPRETATION_sRGB);
  return colour.bandjoin(mask).copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

bool plain_jpeg(fz_image* image) {
  fz_compressed_buffer* stored = mu_call([&](fz_context* ctx) noexcept { return fz_compressed_image_buffer(ctx, image); });
  // A decode range that doesn't start at 0 means the samples are remapped, for example inverted,
  // when shown. The raw JPEG would then look different from the page.
  if (!stored || stored->params.type != FZ_IMAGE_JPEG || !stored->buffer || image->decode[0] != 0) return false;
  return mu_call([&](fz_context* ctx) noexcept {
    return image->colorspace && (fz_colorspace_is_gray(ctx, image->colorspace) || fz_colorspace_is_rgb(ctx, image->colorspace));
  });
}

std::optional<PictureBytes> from_document(PdfModel& model, const PageImage& entry) {
  ImagePtr image(mu_call([&](fz_context* ctx) noexcept {
    // fz_try is built on setjmp, so a local changed inside it needs fz_var to keep its value
    // afterwards. The reference to obj is dropped on both paths, and the error then goes on to
    // mu_call.
    fz_image* loaded = nullptr;
    fz_var(loaded);
    pdf_obj* obj = pdf_new_indirect(ctx, model.doc(), entry.xref, 0);
    fz_try(ctx) loaded = pdf_load_image(ctx, model.doc(), obj);
    fz_always(ctx) pdf_drop_obj(ctx, obj);
    fz_catch(ctx) fz_rethrow(ctx);
    return loaded;
  }));
  Orientation turned = orientation(entry.ctm);
  // Stored bytes can't carry a PDF mask, a turn or a mirroring, so a picture with one of these
  // takes the pixel route below.
  if (!image->mask && turned.plain() && plain_jpeg(image.get())) {
    fz_buffer* stored = mu_call([&](fz_context* ctx) noexcept { return fz_compressed_image_buffer(ctx, image.get())->buffer; });
    return PictureBytes{std::string(reinterpret_cast<const char*>(stored->data), stored->len), "image/jpeg", image->w, image->h, {}};
  }
  vips::VImage shown = orient(image->mask ? masked(image.get()) : image_of_pixmap(pixels(image.get()).get()), turned);
  // Runs the lazy steps once, so the PNG encoder and the returned image share finished pixels.
  // Width and height are read after orienting: a transposed 300 x 200 picture reports 200 x 300.
  shown = shown.copy_memory();
  return PictureBytes{png_of(shown), "image/png", shown.width(), shown.height(), shown};
}

// The page under the picture's box, drawn without annotations.
PictureBytes drawn_from_page(PdfModel& model, int i, const PageImage& entry) {
  double box_w = std::max(entry.shown.width(), 1.0);
  // 1000 pixels across 250 points give a scale of 4; 100 pixels would give 0.4 and are raised to
  // 2. The cap on the next line comes last and may go below that minimum for a very large box.
  double scale = std::clamp(entry.w / box_w, MIN_SCALE, MAX_SCALE);
  scale = capped_zoom(scale, entry.shown.width(), entry.shown.height());
  PagePtr page = model.page(i);
  fz_matrix ctm = fz_scale(float(scale), float(scale));
  fz_irect area = fz_round_rect(fz_transform_rect(fz_rect{float(entry.shown.x0), float(entry.shown.y0),
                                                            float(entry.shown.x1), float(entry.shown.y1)}, ctm));
  // The pixmap keeps the box's own position on the scaled page, so the page can be drawn with the
  // plain scale matrix and only this part lands in it.
  PixmapPtr pix(mu_call([&](fz_context* ctx) noexcept {
    return fz_new_pixmap_with_bbox(ctx, fz_device_rgb(ctx), area, nullptr, 0);
  }));
  fz_device* dev = nullptr;
  mu_try([&](fz_context* ctx) noexcept {
    fz_var(dev);
    fz_try(ctx) {
      // There is no alpha channel, so the pixmap starts as white paper. Text or shapes that the
      // page draws over the picture will be in the result too.
      fz_clear_pixmap_with_value(ctx, pix.get(), 255);
      dev = fz_new_draw_device(ctx, fz_identity, pix.get());
      pdf_run_page_contents(ctx, page.get(), dev, ctm, nullptr);
      fz_close_device(ctx, dev);
    }
    // Runs after success and failure alike; dev is still null if the error came before the device
    // was made, and MuPDF's drop functions accept null.
    fz_always(ctx) fz_drop_device(ctx, dev);
    fz_catch(ctx) fz_rethrow(ctx);
  });
  vips::VImage shown = image_of_pixmap(pix.get()).copy_memory();
  return PictureBytes{png_of(shown), "image/png", shown.width(), shown.height(), shown};
}

}  // namespace

PictureBytes picture_bytes(PdfModel& model, int i, const PageImage& entry) {
  if (entry.xref > 0) {
    try {
      if (auto taken = from_document(model, entry)) return *taken;
    } catch (const std::exception& e) {
      log().warning("picture " + std::to_string(entry.xref) + " on page " + std::to_string(i) +
                    " - drawing it from the page instead: " + e.what());
    }
  }
  return drawn_from_page(model, i, entry);
}

// new_from_buffer refers to the caller's bytes and decodes lazily, so copy_memory is needed for
// the image to outlive the picture it came from.
vips::VImage pixels_of(const PictureBytes& picture) {
  if (picture.image) return *picture.image;
  ensure_vips();
  return vips::VImage::new_from_buffer(picture.bytes.data(), picture.bytes.size(), "").copy_memory();
}

std::string jpeg_of(const vips::VImage& image, int quality) {
  void* buffer = nullptr;
  size_t size = 0;
  image.write_to_buffer(".jpg", &buffer, &size, vips::VImage::option()->set("Q", quality)->set("strip", true));
  std::string bytes(static_cast<const char*>(buffer), size);
  // The buffer was allocated by libvips through GLib, so it goes back through g_free once copied.
  g_free(buffer);
  return bytes;
}

}  // namespace oz
