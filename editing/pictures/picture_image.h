// A page's picture as the reader sees it: the stored bytes when they can be handed out
// unchanged, else its pixels turned and mirrored as shown (or the page drawn under it).
#pragma once

#include <vips/vips8>

#include <optional>
#include <string>

#include "editing/pictures/picture_list.h"

namespace oz {

class PdfModel;

struct PictureBytes {
  std::string bytes;             // JPEG or PNG
  std::string mime;              // "image/jpeg" or "image/png"
  int w = 0, h = 0;              // as shown
  std::optional<vips::VImage> image;  // the pixels, when they were decoded (else read bytes)
};

PictureBytes picture_bytes(PdfModel& model, int i, const PageImage& entry);

// The pixels of the bytes when they were not decoded yet.
vips::VImage pixels_of(const PictureBytes& picture);

std::string jpeg_of(const vips::VImage& image, int quality);

}  // namespace oz
