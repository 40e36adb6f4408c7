// Encoding pictures with the image library, shared by the picture tools.
#pragma once

#include <vips/vips8>

#include <string>

namespace oz {

// Lays transparent pixels on white and makes the picture 8-bit RGB or grey: what a JPEG holds.
vips::VImage opaque_for_jpeg(const vips::VImage& picture);

// The picture encoded: format "JPG", "PNG", "WEBP", "TIFF" or "BMP" (upper case). JPEG and
// WEBP at `quality` (1..100), the JPEG's Huffman tables optimised.
std::string encode_picture(const vips::VImage& picture, const std::string& format, int quality);

}  // namespace oz
