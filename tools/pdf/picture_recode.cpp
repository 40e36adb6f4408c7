#include "tools/pdf/picture_recode.h"

#include <algorithm>
#include <cmath>

#include "document/mupdf/jpeg_writer.h"

// MuPDF 1.21 builds its smooth scaler into the library but leaves it out of the public headers.
extern "C" fz_pixmap* fz_scale_pixmap(fz_context* ctx, fz_pixmap* src, float x, float y, float w, float h,
                                      const fz_irect* clip);

namespace oz {

namespace {

bool left_alone(pdf_obj* image) {
  return mu_call([&](fz_context* ctx) noexcept {
    return pdf_dict_get_bool(ctx, image, PDF_NAME(ImageMask)) ||
           pdf_is_array(ctx, pdf_dict_get(ctx, image, PDF_NAME(Mask))) ||
           pdf_dict_get_int(ctx, image, PDF_NAME(SMaskInData)) != 0;
  });
}

struct Size {
  int w, h;
};

Size fitted(int w, int h, int max_px) {
  int longer = std::max(w, h);
  if (max_px <= 0 || longer <= max_px) return {w, h};
  double scale = double(max_px) / longer;
  return {std::max(1, int(std::lround(w * scale))), std::max(1, int(std::lround(h * scale)))};
}

// The colour pixels only: a soft mask or mask image stays a separate object. Decoding asks
// for the target size, so big JPEGs are decoded at a fraction of their size.
PixmapPtr decode(fz_image* image, Size target) {
  PixmapPtr pixmap(mu_call([&](fz_context* ctx) noexcept {
    fz_matrix ctm = fz_scale(float(target.w), float(target.h));
    return fz_get_pixmap_from_image(ctx, image, nullptr, &ctm, nullptr, nullptr);
  }));
  if (pixmap->alpha) return nullptr;
  fz_colorspace* cs = pixmap->colorspace;
  bool plain = cs && ((pixmap->n == 3 && fz_colorspace_is_rgb(mu_ctx(), cs)) ||
                      (pixmap->n == 1 && fz_colorspace_is_gray(mu_ctx(), cs)));
  if (!plain) {
    pixmap.reset(mu_call([&](fz_context* ctx) noexcept {
      return fz_convert_pixmap(ctx, pixmap.get(), fz_device_rgb(ctx), nullptr, nullptr, fz_default_color_params, 0);
    }));
  }
  if (pixmap->w != target.w || pixmap->h != target.h) {
    pixmap.reset(mu_call([&](fz_context* ctx) noexcept {
      return fz_scale_pixmap(ctx, pixmap.get(), 0, 0, float(target.w), float(target.h), nullptr);
    }));
    if (!pixmap) return nullptr;
  }
  return pixmap;
}

void replace(pdf_document* doc, pdf_obj* image, const std::string& jpeg, const fz_pixmap* pixmap) {
  bool grey = pixmap->n == 1;
  int w = pixmap->w, h = pixmap->h;
  mu_try([&](fz_context* ctx) noexcept {
    fz_buffer* data =
        fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
    fz_try(ctx) {
      pdf_update_stream(ctx, doc, image, data, 1);
      pdf_dict_put(ctx, image, PDF_NAME(Filter), PDF_NAME(DCTDecode));
      pdf_dict_del(ctx, image, PDF_NAME(DecodeParms));
      pdf_dict_del(ctx, image, PDF_NAME(Decode));
      pdf_dict_put_int(ctx, image, PDF_NAME(Width), w);
      pdf_dict_put_int(ctx, image, PDF_NAME(Height), h);
      pdf_dict_put_int(ctx, image, PDF_NAME(BitsPerComponent), 8);
      pdf_dict_put(ctx, image, PDF_NAME(ColorSpace), grey ? PDF_NAME(DeviceGray) : PDF_NAME(DeviceRGB));
    }
    fz_always(ctx) fz_drop_buffer(ctx, data);
    fz_catch(ctx) fz_rethrow(ctx);
  });
}

}  // namespace

bool recode_picture(pdf_document* doc, pdf_obj* image, int quality, int max_px) {
  try {
    if (left_alone(image)) return false;
    ImagePtr decoded(mu_call([&](fz_context* ctx) noexcept { return pdf_load_image(ctx, doc, image); }));
    Size target = fitted(decoded->w, decoded->h, max_px);
    PixmapPtr pixmap = decode(decoded.get(), target);
    if (!pixmap) return false;
    std::string jpeg = jpeg_bytes(pixmap.get(), std::clamp(quality, 1, 100));
    replace(doc, image, jpeg, pixmap.get());
    return true;
  } catch (const std::exception&) {
    return false;  // a picture that can't be decoded or encoded stays as it was
  }
}

}  // namespace oz
