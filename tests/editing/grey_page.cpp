#include "tests/editing/grey_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "base/files.h"
#include "tools/child_process.h"

namespace oz::test {

std::array<int, 4> Grey::dark_box() const {
  std::array<int, 4> box{w, h, 0, 0};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (dark(x, y)) box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x + 1), std::max(box[3], y + 1)};
  return box;
}

Grey grey_page(const std::filesystem::path& pdf) {
  std::filesystem::path out = pdf.parent_path() / "grey";
  ProgramResult drawn = run_program({"/usr/bin/pdftoppm", "-gray", "-r", "72", "-singlefile", pdf.string(), out.string()}, 300);
  EXPECT_EQ(drawn.exit_code, 0) << drawn.err;
  std::istringstream in(read_file(out.string() + ".pgm"));
  std::string magic;
  int max = 0;
  Grey g;
  in >> magic >> g.w >> g.h >> max;
  in.get();
  g.pixels.assign(std::istreambuf_iterator<char>(in), {});
  g.pixels.resize(size_t(g.w) * g.h);
  return g;
}

}  // namespace oz::test
