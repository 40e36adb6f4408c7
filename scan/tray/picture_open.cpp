/*
 * Opens picture files as upright 8-bit grey or RGB images. The first bytes decide the decoder:
 * HEIF and BMP have their own, the other known kinds go through the matching libvips loader, and
 * all of them pass through plain_colours. libvips works lazily, so damage may show only when
 * pixels are pulled; check_picture and thumbnail_url therefore turn libvips errors into
 * PictureUnreadable themselves, as open_image does for the loading.
 */
#include "scan/tray/picture_open.h"

#include <cstring>
#include <vector>

#include "base/files.h"
#include "base/text.h"
#include "document/mupdf/mu_handles.h"
#include "document/pictures/image_open.h"
#include "document/pictures/picture_errors.h"

namespace oz::scan {

namespace fs = std::filesystem;
using vips::VImage;

namespace {

constexpr const char* UNREADABLE = "cannot identify image file";

// The sizes are doubles so that the product can't overflow: 60,000 x 60,000 is 3.6e9, more than a
// 32-bit int holds. Sizes of zero or less are refused with the same message.
void check_pixels(double w, double h) {
  if (w <= 0 || h <= 0 || w * h > MAX_PIXELS) throw PictureUnreadable(std::string(UNREADABLE) + ": too many pixels");
}

// `strict`: a file cut short or damaged fails, instead of coming out grey below the fault.
VImage through_loader(PictureKind kind, const fs::path& file, int shrink, bool strict) {
  const char* name = file.c_str();
  // Makes a new option set for each call, because libvips frees the set it is given.
  auto options = [strict] { return VImage::option()->set("fail_on", strict ? VIPS_FAIL_ON_TRUNCATED : VIPS_FAIL_ON_NONE); };
  switch (kind) {
    case PictureKind::jpeg:
      // Only the JPEG loader is given the shrink; other kinds come out at full size whatever was
      // asked.
      return VImage::jpegload(name, options()->set("shrink", shrink));
    case PictureKind::png:
      return VImage::pngload(name, options());
    case PictureKind::webp:
      return VImage::webpload(name, options());
    case PictureKind::gif:
      return VImage::gifload(name, options());
    case PictureKind::tiff:
      return VImage::tiffload(name, options());
    default:
      throw PictureUnreadable(UNREADABLE);
  }
}

// BMP: libvips reads it only through ImageMagick, which must never see outside bytes.
VImage open_bmp(const fs::path& file) {
  std::string bytes = read_file(file);
  fz_pixmap* pixmap = nullptr;
  bool too_big = false;
  try {
    // MuPDF reports errors by longjmp and the callback is noexcept, so no C++ exception may leave
    // it. An oversized picture only sets a flag here and is reported after the call.
    mu_try([&](fz_context* ctx) noexcept {
      fz_buffer* data = nullptr;
      fz_image* image = nullptr;
      fz_pixmap* drawn = nullptr;
      // fz_var keeps these pointers' values intact across the longjmp, so that fz_always drops
      // exactly what had been made.
      fz_var(data);
      fz_var(image);
      fz_var(drawn);
      fz_try(ctx) {
        data = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        image = fz_new_image_from_buffer(ctx, data);
        // The declared size is checked before fz_get_pixmap_from_image decodes the pixels.
        if (image->w <= 0 || image->h <= 0 || double(image->w) * image->h > MAX_PIXELS) {
          too_big = true;
        } else {
          drawn = fz_get_pixmap_from_image(ctx, image, nullptr, nullptr, nullptr, nullptr);
          int colours = fz_colorspace_n(ctx, drawn->colorspace);
          bool plain = drawn->colorspace == fz_device_gray(ctx) || drawn->colorspace == fz_device_rgb(ctx);
          // The result needs a reference of its own, since `drawn` is dropped in fz_always: plain
          // grey or RGB is kept once more, anything else is converted into a new RGB pixmap.
          pixmap = plain && (colours == 1 || colours == 3)
                       ? fz_keep_pixmap(ctx, drawn)
                       : fz_convert_pixmap(ctx, drawn, fz_device_rgb(ctx), nullptr, nullptr, fz_default_color_params, 1);
        }
      }
      fz_always(ctx) {
        fz_drop_pixmap(ctx, drawn);
        fz_drop_image(ctx, image);
        fz_drop_buffer(ctx, data);
      }
      fz_catch(ctx) fz_rethrow(ctx);
    });
  } catch (const MuError& e) {
    throw PictureUnreadable(std::string(UNREADABLE) + ": " + e.what());
  }
  // Sizes of zero make check_pixels throw in every case, so the null pixmap is never used below.
  if (too_big) check_pixels(0, 0);
  PixmapPtr held(pixmap);
  int w = pixmap->w, h = pixmap->h, n = pixmap->n;
  // A pixmap row may be longer in memory than its pixels (stride), while libvips expects rows
  // without gaps, so they are copied one by one.
  std::vector<unsigned char> packed(size_t(w) * h * n);
  for (int y = 0; y < h; ++y)
    std::memcpy(packed.data() + size_t(y) * w * n, pixmap->samples + size_t(y) * pixmap->stride, size_t(w) * n);
  VipsImage* copied = vips_image_new_from_memory_copy(packed.data(), packed.size(), w, h, n, VIPS_FORMAT_UCHAR);
  if (!copied) throw PictureUnreadable(UNREADABLE);
  auto kind = n <= 2 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB;
  return VImage(copied, vips::STEAL).copy(VImage::option()->set("interpretation", kind));
}

VImage upright(const VImage& picture) {
  try {
    return picture.autorot();
  } catch (const vips::VError&) {
    return picture;  // a broken orientation tag leaves the picture as read
  }
}

// 8-bit RGB or grey without alpha: CMYK, 16-bit and other kinds converted, alpha over white.
VImage plain_colours(VImage picture) {
  bool alpha = picture.has_alpha();
  int colours = picture.bands() - (alpha ? 1 : 0);
  VipsInterpretation kind = picture.interpretation();
  bool grey = colours == 1 && kind != VIPS_INTERPRETATION_CMYK;
  VipsInterpretation want = grey ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB;
  if (picture.format() != VIPS_FORMAT_UCHAR || kind != want) {
    // Of more than three colour bands that aren't CMYK only the first three are kept, which also
    // drops an alpha band behind them.
    if (colours > 3 && kind != VIPS_INTERPRETATION_CMYK) picture = picture.extract_band(0, VImage::option()->set("n", 3));
    picture = picture.colourspace(want);
  }
  // Comes after the conversion because 255 is white only on the 8-bit scale. The single value
  // serves for every band.
  if (picture.has_alpha()) picture = picture.flatten(VImage::option()->set("background", std::vector<double>{255}));
  if (picture.format() != VIPS_FORMAT_UCHAR) picture = picture.cast(VIPS_FORMAT_UCHAR);
  return picture;
}

}  // namespace

VImage open_image(const fs::path& file, int shrink, bool strict) {
  ensure_vips();
  PictureKind kind = picture_kind(file_head(file));
  if (kind == PictureKind::unknown) throw PictureUnreadable(UNREADABLE);
  if (kind == PictureKind::heif) return plain_colours(open_heif(file, MAX_PIXELS));
  if (kind == PictureKind::bmp) return plain_colours(open_bmp(file));
  try {
    // Loading reads little more than the header, so the size is checked before the pixels are
    // decoded. Without a shrink the same image is then used.
    VImage header = through_loader(kind, file, 1, strict);
    check_pixels(header.width(), header.height());
    VImage picture = shrink > 1 ? through_loader(kind, file, shrink, strict) : header;
    return plain_colours(upright(picture));
  } catch (const vips::VError& e) {
    throw PictureUnreadable(std::string(UNREADABLE) + ": " + e.what());
  }
}

PictureSize check_picture(const fs::path& file) {
  VImage picture = open_image(file, 1, true);
  try {
    // Every pixel decoded: a damaged file fails here, not later in a thumbnail or the PDF.
    VImage whole = picture.copy_memory();
    return {whole.width(), whole.height()};
  } catch (const vips::VError& e) {
    throw PictureUnreadable(std::string(UNREADABLE) + ": " + e.what());
  }
}

VImage turned(const VImage& picture, int rot) {
  // In C++ the remainder of a negative number is negative, so 360 is added: -90 becomes 270. An
  // angle that isn't a multiple of 90 leaves the picture as it is.
  switch (((rot % 360) + 360) % 360) {
    case 90:
      return picture.rot(VIPS_ANGLE_D90);
    case 180:
      return picture.rot(VIPS_ANGLE_D180);
    case 270:
      return picture.rot(VIPS_ANGLE_D270);
    default:
      return picture;
  }
}

std::string thumbnail_url(const fs::path& file, int rot, int box) {
  VImage picture = open_image(file);
  // The shrink doubles while the shorter side stays at least twice the box. For 4000 x 3000 and a
  // box of 200, 3000 / 4 = 750 is enough but 3000 / 8 = 375 is below 400, so the shrink is 4.
  if (picture_kind(file_head(file)) == PictureKind::jpeg) {
    // A JPEG decodes at 1/2, 1/4 or 1/8 of its size for far less: only the header is read yet.
    int shrink = 1;
    while (shrink < 8 && std::min(picture.width(), picture.height()) / (shrink * 2) >= 2 * box) shrink *= 2;
    if (shrink > 1) picture = open_image(file, shrink);
  }
  try {
    // Turned after the reduction, when there are few pixels left; the box is square, so the turned
    // picture still fits.
    VImage small = turned(picture.thumbnail_image(box, VImage::option()->set("height", box)), rot);
    if (small.bands() == 1) small = small.colourspace(VIPS_INTERPRETATION_sRGB);
    VipsBlob* blob = small.jpegsave_buffer(VImage::option()->set("Q", 78)->set("strip", true));
    // The bytes are copied before the unref below releases the blob that holds them.
    std::string bytes(static_cast<const char*>(blob->area.data), blob->area.length);
    vips_area_unref(&blob->area);
    return data_url(bytes, "image/jpeg");
  } catch (const vips::VError& e) {
    throw PictureUnreadable(std::string(UNREADABLE) + ": " + e.what());
  }
}

}  // namespace oz::scan
