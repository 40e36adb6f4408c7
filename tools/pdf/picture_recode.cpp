#include "tools/pdf/picture_recode.h"

#include <algorithm>
#include <cmath>
#include <latch>
#include <optional>
#include <string>
#include <thread>

#include "document/mupdf/jpeg_writer.h"
#include "platform/worker_pool.h"
#include "tools/pdf/jpeg_quality.h"

// MuPDF 1.21 builds its smooth scaler into the library but leaves it out of the public headers.
extern "C" fz_pixmap* fz_scale_pixmap(fz_context* ctx, fz_pixmap* src, float x, float y, float w, float h,
                                      const fz_irect* clip);

namespace oz {

namespace {

// A JPEG's quantisation tables come before its picture data, after at most a few large
// metadata blocks.
constexpr size_t kJpegHeaderBytes = 256 * 1024;

struct Size {
  int w, h;
};

Size fitted_size(int w, int h, int max_px) {
  int longer = std::max(w, h);
  if (max_px <= 0 || longer <= max_px) return {w, h};
  double scale = double(max_px) / longer;
  return {std::max(1, int(std::lround(w * scale))), std::max(1, int(std::lround(h * scale)))};
}

// Runs inside mu_try.
bool has_filter(fz_context* ctx, pdf_obj* filter, pdf_obj* name) {
  if (pdf_name_eq(ctx, filter, name)) return true;
  for (int i = 0, n = pdf_array_len(ctx, filter); i < n; ++i)
    if (pdf_name_eq(ctx, pdf_array_get(ctx, filter, i), name)) return true;
  return false;
}

struct Facts {
  bool kept;  // a mask, transparency of its own, or one bit per pixel
  bool plain_jpeg;  // its stored bytes are a JPEG file
  int w, h;
};

Facts facts_of(pdf_obj* image) {
  return mu_call([&](fz_context* ctx) noexcept {
    pdf_obj* filter = pdf_dict_get(ctx, image, PDF_NAME(Filter));
    bool bilevel = pdf_dict_get_int(ctx, image, PDF_NAME(BitsPerComponent)) == 1 ||
                   has_filter(ctx, filter, PDF_NAME(CCITTFaxDecode)) || has_filter(ctx, filter, PDF_NAME(JBIG2Decode));
    bool masked = pdf_dict_get_bool(ctx, image, PDF_NAME(ImageMask)) ||
                  pdf_is_array(ctx, pdf_dict_get(ctx, image, PDF_NAME(Mask))) ||
                  pdf_dict_get_int(ctx, image, PDF_NAME(SMaskInData)) != 0;
    bool jpeg = pdf_name_eq(ctx, filter, PDF_NAME(DCTDecode)) ||
                (pdf_array_len(ctx, filter) == 1 && pdf_name_eq(ctx, pdf_array_get(ctx, filter, 0), PDF_NAME(DCTDecode)));
    return Facts{masked || bilevel, jpeg, pdf_dict_get_int(ctx, image, PDF_NAME(Width)),
                 pdf_dict_get_int(ctx, image, PDF_NAME(Height))};
  });
}

std::string stored_start(pdf_obj* image, size_t most) {
  std::string bytes(most, '\0');
  size_t got = 0;
  mu_try([&](fz_context* ctx) noexcept {
    fz_stream* raw = pdf_open_raw_stream(ctx, image);
    fz_try(ctx) got = fz_read(ctx, raw, reinterpret_cast<unsigned char*>(bytes.data()), most);
    fz_always(ctx) fz_drop_stream(ctx, raw);
    fz_catch(ctx) fz_rethrow(ctx);
  });
  bytes.resize(got);
  return bytes;
}

// The colour pixels only. Decoding asks for the target size, so big JPEGs are decoded at a
// fraction of their size. Touches no document: it runs on a worker thread.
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

struct Recoded {
  std::string jpeg;
  int w, h;
  bool grey;
};

std::optional<Recoded> recoded(fz_image* image, int quality, int max_px) {
  try {
    PixmapPtr pixmap = decode(image, fitted_size(image->w, image->h, max_px));
    if (!pixmap) return std::nullopt;
    return Recoded{jpeg_bytes(pixmap.get(), std::clamp(quality, 1, 100)), pixmap->w, pixmap->h, pixmap->n == 1};
  } catch (const std::exception&) {
    return std::nullopt;  // a picture that can't be decoded or encoded stays as it was
  }
}

void replace(pdf_document* doc, pdf_obj* image, const Recoded& made) {
  mu_try([&](fz_context* ctx) noexcept {
    fz_buffer* data = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(made.jpeg.data()),
                                                     made.jpeg.size());
    fz_try(ctx) {
      pdf_update_stream(ctx, doc, image, data, 1);
      pdf_dict_put(ctx, image, PDF_NAME(Filter), PDF_NAME(DCTDecode));
      pdf_dict_del(ctx, image, PDF_NAME(DecodeParms));
      pdf_dict_del(ctx, image, PDF_NAME(Decode));
      pdf_dict_put_int(ctx, image, PDF_NAME(Width), made.w);
      pdf_dict_put_int(ctx, image, PDF_NAME(Height), made.h);
      pdf_dict_put_int(ctx, image, PDF_NAME(BitsPerComponent), 8);
      pdf_dict_put(ctx, image, PDF_NAME(ColorSpace), made.grey ? PDF_NAME(DeviceGray) : PDF_NAME(DeviceRGB));
    }
    fz_always(ctx) fz_drop_buffer(ctx, data);
    fz_catch(ctx) fz_rethrow(ctx);
  });
}

struct RecodeJob {
  pdf_obj* object;
  ImagePtr image;
  std::optional<Recoded> result;
};

int worker_count(size_t jobs) {
  unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return int(std::min<size_t>({jobs, cores, 8}));
}

}  // namespace

bool may_shrink(pdf_obj* image, int quality, int max_px) {
  try {
    Facts facts = facts_of(image);
    if (facts.kept || facts.w <= 0 || facts.h <= 0) return false;
    bool fits = max_px <= 0 || std::max(facts.w, facts.h) <= max_px;
    if (!fits || !facts.plain_jpeg) return true;
    int stored = jpeg_quality(stored_start(image, kJpegHeaderBytes));
    return stored == 0 || stored > quality;
  } catch (const std::exception&) {
    return false;  // a picture whose object can't be read can't be decoded either
  }
}

int recode_pictures(pdf_document* doc, const std::vector<pdf_obj*>& pictures, int quality, int max_px) {
  std::vector<RecodeJob> jobs;
  jobs.reserve(pictures.size());  // the workers hold on to their jobs
  {
    std::latch done(std::ptrdiff_t(pictures.size()));
    platform::WorkerPool pool(worker_count(pictures.size()));
    // The document is read on this thread only; the loaded pictures hold their own bytes.
    for (pdf_obj* object : pictures) {
      ImagePtr image;
      try {
        image.reset(mu_call([&](fz_context* ctx) noexcept { return pdf_load_image(ctx, doc, object); }));
      } catch (const std::exception&) {
        done.count_down();
        continue;
      }
      RecodeJob& job = jobs.emplace_back(RecodeJob{object, std::move(image), std::nullopt});
      pool.submit([&job, &done, quality, max_px] {
        job.result = recoded(job.image.get(), quality, max_px);
        done.count_down();
      });
    }
    done.wait();
  }
  int count = 0;
  for (const RecodeJob& job : jobs) {
    if (!job.result) continue;
    try {
      replace(doc, job.object, *job.result);
      ++count;
    } catch (const std::exception&) {
    }
  }
  return count;
}

}  // namespace oz
