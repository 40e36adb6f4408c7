// Making a photographed page look like a scan: the sheet found against a darker surface,
// grey, the paper evened out to white and the text made crisp.
#pragma once

#include <vips/vips8>

#include <array>
#include <cstdint>
#include <optional>

namespace oz::scan {

struct CropBox {
  int left, top, right, bottom;  // pixels of the full picture; right and bottom exclusive
};

using Histogram = std::array<uint64_t, 256>;

// Otsu's threshold: the level splitting the histogram into the two most distinct classes
// (the lowest on ties), 128 when no level splits it.
int otsu_threshold(const Histogram& counts);

// The sheet of paper when it stands out clearly from a darker surround; none when in doubt.
// `picture` is 8-bit RGB or grey.
std::optional<CropBox> paper_box(const vips::VImage& picture);

// The cleaned page: one grey band, cropped to the sheet when there is one.
vips::VImage clean_page(const vips::VImage& picture);

}  // namespace oz::scan
