// Opening pictures with the image library: every frame, camera orientation applied;
// HEIC and HEIF through libheif.
#pragma once

#include <vips/vips8>

#include <filesystem>
#include <vector>

namespace oz {

// Each frame of the picture (several for a multi-page TIFF or an animated GIF), upright.
// Throws PictureUnreadable when the file is not a picture the library knows.
std::vector<vips::VImage> open_image_frames(const std::filesystem::path& path);

// The first frame, upright, shrunk to fit within max_px by max_px (never enlarged; max_px 0
// keeps the size). Shrinking happens while the file is decoded, and an upright picture is read
// in one pass as it is encoded, so a huge picture is never held whole. Throws
// PictureUnreadable when the file is not a picture the library knows; a fault found only
// later in the pixels surfaces as vips::VError from whatever reads them.
vips::VImage open_first_frame(const std::filesystem::path& path, int max_px);

// The primary picture of a HEIC or HEIF file through libheif, its rotation applied. A picture
// declaring more than `max_pixels` (when above 0) is refused before it is decoded.
vips::VImage open_heif(const std::filesystem::path& path, double max_pixels = 0);

// Starts the image library once per process.
void ensure_vips();

}  // namespace oz
