// Opening pictures with the image library: every frame, camera orientation applied;
// HEIC and HEIF through libheif.
#pragma once

#include <vips/vips8>

#include <filesystem>
#include <functional>
#include <vector>

namespace oz {

// A few kilobytes can declare a picture no decoder should be asked to make: larger ones are
// refused from their header, before anything is decoded.
inline constexpr double kMaxPicturePixels = 300e6;

// Throws PictureUnreadable when a picture of that size is past kMaxPicturePixels (or empty).
void refuse_too_many_pixels(double width, double height);

// A few kilobytes of GIF or TIFF can hold thousands of frames: at most this many are taken,
// and no more pixels in all than one picture may have.
inline constexpr int kMaxFrames = 200;

struct FramesTaken {
  int taken = 0;     // handed to the caller
  int declared = 0;  // in the file
};

// Hands each frame of the picture (several for a multi-page TIFF or an animated GIF) to
// `take` in order, upright and shrunk while it is decoded to fit within max_px by max_px
// (never enlarged; max_px 0 keeps the size), within the limits above. A frame is decoded as
// `take` reads it and must be used up before it returns: only one is held at a time.
// Throws PictureUnreadable when the file is not a picture the library knows, or declares
// too many pixels.
FramesTaken each_image_frame(const std::filesystem::path& path, int max_px,
                             const std::function<void(const vips::VImage&)>& take);

// Each frame as each_image_frame takes them, all held at once: for few frames only.
std::vector<vips::VImage> open_image_frames(const std::filesystem::path& path, int max_px = 0);

// The first frame, upright, shrunk to fit within max_px by max_px (never enlarged; max_px 0
// keeps the size). Shrinking happens while the file is decoded, and an upright picture is read
// in one pass as it is encoded, so a huge picture is never held whole. Throws
// PictureUnreadable when the file is not a picture the library knows; a fault found only
// later in the pixels surfaces as vips::VError from whatever reads them. A picture declaring
// too many pixels is refused (PictureUnreadable) unread.
vips::VImage open_first_frame(const std::filesystem::path& path, int max_px);

// The primary picture of a HEIC or HEIF file through libheif, its rotation applied. A picture
// declaring more than `max_pixels` is refused before it is decoded.
vips::VImage open_heif(const std::filesystem::path& path, double max_pixels = kMaxPicturePixels);

// Starts the image library once per process.
void ensure_vips();

}  // namespace oz
