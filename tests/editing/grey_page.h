// A page as pdftoppm draws it in grey at 72 dpi (a pixel a point, as shown), for tests that
// judge where ink landed by another reader's eyes.
#pragma once

#include <array>
#include <filesystem>
#include <string>

namespace oz::test {

struct Grey {
  int w = 0, h = 0;
  std::string pixels;
  bool dark(int x, int y) const { return static_cast<unsigned char>(pixels[size_t(y) * w + x]) < 160; }
  // The box of the dark pixels: x0, y0, x1, y1 (past the last).
  std::array<int, 4> dark_box() const;
};

// The first page of the file, at `dpi` (a pixel a point at 72).
Grey grey_page(const std::filesystem::path& pdf, int dpi = 72);

// A drawing twice as wide as high with an upright on its left, placed in the box from (100, 100)
// to (400, 200) as shown: 200 x 100, centred, the upright still on the left.
void expect_wide_drawing_placed(const Grey& g);

}  // namespace oz::test
