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

// JPEG with the standard Huffman tables, encoded in one pass as the picture streams in:
// optimised tables would need every coefficient of the picture in memory at once.
std::string jpeg_in_one_pass(const vips::VImage& picture, int quality);

}  // namespace oz
