// Pictures for stamping: read shrunk on load and upright, turned for a page, as PNG.
#pragma once

#include <vips/vips8>

#include <filesystem>
#include <string>
#include <string_view>

namespace oz {

// The sentence for a picture we can't read, or a path that names no regular file.
inline constexpr const char* PICTURE_UNREADABLE = "That file isn't a picture we can read - try a PNG or JPG.";

// The first frame of the file, upright, shrunk (never enlarged) to fit a square of
// `largest` pixels while it is decoded, and decoded whole. Only JPEG, PNG, GIF, TIFF, WebP,
// BMP and HEIF are read, and none that is cut short. UserError PICTURE_UNREADABLE.
vips::VImage open_picture_shrunk(const std::filesystem::path& path, int largest);

struct PicturePng {
  std::string png;
  double aspect;  // width / height
  int width, height;
};
// RGBA when the picture has transparency, else RGB.
PicturePng picture_png(const std::filesystem::path& path, int largest = 2400);

// 8-bit sRGB, with or without its alpha band.
vips::VImage as_rgb(vips::VImage image, bool keep_alpha);
std::string png_of(const vips::VImage& image);
vips::VImage image_of_png(std::string_view png);

// Turned anticlockwise by the rotation (taken modulo 360) on a canvas grown to fit it.
std::string turn_png(const std::string& png, int rotation);

}  // namespace oz
