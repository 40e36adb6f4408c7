// Opening the tray's pictures. Photos come from outside, so each file is decoded only by the
// loader for the kind its first bytes show (never a loader that guesses), and a picture that
// declares too many pixels is refused before anything is decoded.
#pragma once

#include <vips/vips8>

#include <filesystem>
#include <string>
#include <string_view>

#include "document/pictures/picture_kind.h"

namespace oz::scan {

// A decompression bomb can declare 60,000 x 60,000 pixels in a few kilobytes.
inline constexpr double MAX_PIXELS = 150e6;

// The picture upright (camera orientation applied), as 8-bit RGB or grey, with any alpha laid
// over white. Decoding is lazy for most kinds. `shrink` (1, 2, 4 or 8) lets a JPEG load smaller.
// `strict`: pixels that are cut short or damaged fail once read, instead of coming out grey.
// Throws PictureUnreadable for anything else.
vips::VImage open_image(const std::filesystem::path& file, int shrink = 1, bool strict = false);

struct PictureSize {
  int w = 0, h = 0;
};

// Decodes the whole picture, failing on a file cut short or damaged, and answers its upright size.
PictureSize check_picture(const std::filesystem::path& file);

// The picture fitted into a `box` x `box` square, turned clockwise by `rot`, as a JPEG data URL.
std::string thumbnail_url(const std::filesystem::path& file, int rot, int box);

// `picture` turned clockwise by a multiple of 90 degrees (exact: no resampling).
vips::VImage turned(const vips::VImage& picture, int rot);

}  // namespace oz::scan
