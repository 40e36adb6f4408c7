#include "document/pictures/picture_png.h"

#include "base/errors.h"
#include "document/pictures/image_open.h"
#include "document/pictures/picture_errors.h"
#include "document/pictures/picture_kind.h"

namespace oz {

namespace fs = std::filesystem;

vips::VImage open_picture_shrunk(const fs::path& path, int largest) {
  std::error_code ec;
  // Anything else (a FIFO, a device) could hold the call forever.
  if (!fs::is_regular_file(path, ec)) throw UserError(PICTURE_UNREADABLE);
  ensure_vips();
  // Made only where a call takes it: a call owns its options, and any left untaken would leak.
  auto fit = [largest] { return vips::VImage::option()->set("height", largest)->set("size", VIPS_SIZE_DOWN); };
  try {
    // By its bytes: the image library would also draw a PDF, an SVG or a PostScript file.
    PictureKind kind = picture_kind(file_head(path));
    if (kind == PictureKind::unknown) throw UserError(PICTURE_UNREADABLE);
    if (kind == PictureKind::heif) return open_heif(path).thumbnail_image(largest, fit()).copy_memory();
    vips::VImage header = vips::VImage::new_from_file(path.c_str(), vips::VImage::option()->set("access", "sequential"));
    refuse_too_many_pixels(header.width(), header.height());
    // The loader shrinks while decoding (JPEG at 1/2, 1/4, 1/8) and applies the orientation.
    // A file cut short fails instead of coming out grey below the cut; every pixel is
    // decoded here, so that failure can't surface later.
    return vips::VImage::thumbnail(path.c_str(), largest, fit()->set("fail_on", VIPS_FAIL_ON_TRUNCATED)).copy_memory();
  } catch (const vips::VError&) {
    throw UserError(PICTURE_UNREADABLE);
  } catch (const PictureUnreadable&) {
    throw UserError(PICTURE_UNREADABLE);
  }
}

vips::VImage as_rgb(vips::VImage image, bool keep_alpha) {
  bool alpha = image.has_alpha();
  vips::VImage colour = alpha ? image.extract_band(0, vips::VImage::option()->set("n", image.bands() - 1)) : image;
  vips::VImage out = colour.colourspace(VIPS_INTERPRETATION_sRGB);
  if (out.bands() > 3) out = out.extract_band(0, vips::VImage::option()->set("n", 3));
  if (out.format() != VIPS_FORMAT_UCHAR) out = out.cast(VIPS_FORMAT_UCHAR);
  if (keep_alpha) {
    vips::VImage a = alpha ? image.extract_band(image.bands() - 1) : vips::VImage::black(out.width(), out.height()) + 255;
    if (image.format() == VIPS_FORMAT_USHORT) a = a / 257;
    out = out.bandjoin(a.cast(VIPS_FORMAT_UCHAR));
  }
  return out.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

std::string png_of(const vips::VImage& image) {
  void* buffer = nullptr;
  size_t size = 0;
  image.write_to_buffer(".png", &buffer, &size, vips::VImage::option()->set("compression", 3));
  std::string bytes(static_cast<const char*>(buffer), size);
  g_free(buffer);
  return bytes;
}

vips::VImage image_of_png(std::string_view png) {
  ensure_vips();
  // new_from_buffer keeps a pointer to the bytes: copy the pixels out before they go.
  vips::VImage read = vips::VImage::new_from_buffer(png.data(), png.size(), "");
  return read.copy_memory();
}

PicturePng picture_png(const fs::path& path, int largest) {
  vips::VImage picture = open_picture_shrunk(path, largest);
  try {
    vips::VImage out = as_rgb(picture, picture.has_alpha());
    return {png_of(out), double(out.width()) / out.height(), out.width(), out.height()};
  } catch (const vips::VError&) {
    throw UserError(PICTURE_UNREADABLE);  // a file that fails only once its pixels are read
  }
}

std::string turn_png(const std::string& png, int rotation) {
  int turn = ((rotation % 360) + 360) % 360;
  if (turn == 0) return png;
  // vips turns clockwise: an anticlockwise quarter turn is its three quarters.
  VipsAngle angle = turn == 90 ? VIPS_ANGLE_D270 : turn == 180 ? VIPS_ANGLE_D180 : VIPS_ANGLE_D90;
  return png_of(image_of_png(png).rot(angle));
}

}  // namespace oz
