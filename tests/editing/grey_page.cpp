/*
 * Has pdftoppm draw a PDF's first page to a PGM file beside it, reads that into a grey pixel grid,
 * and measures where the dark pixels lie.
 */
#include "tests/editing/grey_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "base/files.h"
#include "tools/child_process.h"

namespace oz::test {

std::array<int, 4> Grey::dark_box() const {
  // Starts inside out, so the first dark pixel sets all four sides; a page without any keeps w, h,
  // 0, 0.
  std::array<int, 4> box{w, h, 0, 0};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (dark(x, y)) box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x + 1), std::max(box[3], y + 1)};
  return box;
}

Grey grey_page(const std::filesystem::path& pdf, int dpi) {
  std::filesystem::path out = pdf.parent_path() / "grey";
  ProgramResult drawn = run_program({"/usr/bin/pdftoppm", "-gray", "-r", std::to_string(dpi), "-singlefile", pdf.string(), out.string()}, 300);
  EXPECT_EQ(drawn.exit_code, 0) << drawn.err;
  std::istringstream in(read_file(out.string() + ".pgm"));
  std::string magic;
  int max = 0;
  Grey g;
  in >> magic >> g.w >> g.h >> max;
  // Exactly one whitespace byte ends the header; skipping more could eat pixels.
  in.get();
  g.pixels.assign(std::istreambuf_iterator<char>(in), {});
  g.pixels.resize(size_t(g.w) * g.h);
  return g;
}

void expect_wide_drawing_placed(const Grey& g) {
  std::array<int, 4> box = g.dark_box();
  const double pen = 2.5;  // 100 / 40
  // Half the pen's width lies outside the stroke's centre line: 150 - 1.25 = 148.75.
  EXPECT_NEAR(box[0], 150 - pen / 2, 2);
  EXPECT_NEAR(box[2], 350 + pen / 2, 2);
  EXPECT_NEAR(box[1], 100 - pen / 2, 2);
  EXPECT_NEAR(box[3], 200 + pen / 2, 2);
  EXPECT_TRUE(g.dark(150, 150)) << "the upright is on the left, as drawn";
  EXPECT_FALSE(g.dark(349, 150));
}

}  // namespace oz::test
