/*
 * Turns libvips pictures into the bytes of finished image files, all in memory. JPEG output first
 * passes through opaque_for_jpeg, while the other formats get the picture as it is. libvips
 * computes pixels on demand, so much of the decoding may run only during the save call, and its
 * errors can surface here.
 */
#include "tools/picture/picture_save.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace oz {

namespace {

struct BlobUnref {
  void operator()(VipsBlob* blob) const noexcept { vips_area_unref(VIPS_AREA(blob)); }
};

// Takes over the caller's reference to the blob. The bytes are copied into the string before
// `owned` releases it.
std::string blob_bytes(VipsBlob* blob) {
  std::unique_ptr<VipsBlob, BlobUnref> owned(blob);
  size_t length = 0;
  const void* data = vips_blob_get(blob, &length);
  return std::string(static_cast<const char*>(data), length);
}

bool is_grey(VipsInterpretation kind) { return kind == VIPS_INTERPRETATION_B_W || kind == VIPS_INTERPRETATION_GREY16; }

}  // namespace

vips::VImage opaque_for_jpeg(const vips::VImage& picture) {
  vips::VImage out = picture;
  if (out.has_alpha()) out = out.flatten(vips::VImage::option()->set("background", std::vector<double>{255.0}));
  VipsInterpretation kind = out.interpretation();
  // A single band counts as grey even when its interpretation is something else, unless it is
  // tagged sRGB.
  bool grey = is_grey(kind) || (out.bands() == 1 && kind != VIPS_INTERPRETATION_sRGB);
  if (grey) {
    if (out.bands() != 1) out = out.extract_band(0);
    // For 16-bit grey, colourspace scales the values down to 8 bits, where a plain cast would clip
    // everything above 255 to white.
    if (out.format() != VIPS_FORMAT_UCHAR) out = out.colourspace(VIPS_INTERPRETATION_B_W);
  } else if (kind != VIPS_INTERPRETATION_sRGB || out.format() != VIPS_FORMAT_UCHAR) {
    out = out.colourspace(VIPS_INTERPRETATION_sRGB);
  }
  if (out.bands() > 3) out = out.extract_band(0, vips::VImage::option()->set("n", 3));
  // Catches what is still not 8-bit after the conversions, since the callers hand the result
  // straight to the JPEG saver.
  if (out.format() != VIPS_FORMAT_UCHAR) out = out.cast(VIPS_FORMAT_UCHAR);
  return out;
}

std::string encode_picture(const vips::VImage& picture, const std::string& format, int quality) {
  // Out-of-range values are pulled in, 0 to 1 and 120 to 100. The format names below must match
  // exactly: "jpg" throws.
  quality = std::clamp(quality, 1, 100);
  if (format == "JPG")
    return blob_bytes(opaque_for_jpeg(picture).jpegsave_buffer(
        vips::VImage::option()->set("Q", quality)->set("optimize_coding", true)));
  if (format == "WEBP") return blob_bytes(picture.webpsave_buffer(vips::VImage::option()->set("Q", quality)));
  if (format == "PNG") return blob_bytes(picture.pngsave_buffer());
  if (format == "TIFF") return blob_bytes(picture.tiffsave_buffer());
  if (format == "BMP") return blob_bytes(picture.magicksave_buffer(vips::VImage::option()->set("format", "BMP")));
  throw std::invalid_argument("unknown picture format " + format);
}

std::string jpeg_in_one_pass(const vips::VImage& picture, int quality) {
  return blob_bytes(opaque_for_jpeg(picture).jpegsave_buffer(vips::VImage::option()->set("Q", std::clamp(quality, 1, 100))));
}

}  // namespace oz
