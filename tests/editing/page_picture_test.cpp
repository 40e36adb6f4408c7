// A page saved as a picture: its size in pixels, its name, and the render limit.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/editing/edit_fixture.h"
#include "tests/support/pdf_fixtures.h"

namespace oz::test {
namespace {

// Width and height from a PNG file's header.
std::pair<int, int> png_size(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  unsigned char head[24] = {};
  in.read(reinterpret_cast<char*>(head), sizeof head);
  // PNG numbers are big-endian. The 8-byte signature and the first chunk's length and type fill
  // bytes 0 to 15, so width starts at 16 and height at 20.
  auto word = [&](int at) { return head[at] << 24 | head[at + 1] << 16 | head[at + 2] << 8 | head[at + 3]; };
  return {word(16), word(20)};
}

using PagePicture = EditCalls;

TEST_F(PagePicture, DpiIsKeptWithinItsRangeAndTheNameIsMadeFree) {
  open(rotated_pdf(0, 72, 144), "scan_edited.pdf");
  struct Case {
    Record dpi;
    int width;
    const char* name;
  } cases[] = {{1000, 600, "scan_page1.png"}, {10, 50, "scan_page1 (2).png"}, {Record(), 200, "scan_page1 (3).png"}};
  // The cases share one folder and their order matters: each save finds the earlier names taken.
  // The page is one inch wide, so the width equals the dpi used: 1000 comes down to 600, 10 goes
  // up to 50, none gives 200.
  for (const Case& c : cases) {
    Record args = Record::array({0});
    if (!c.dpi.is_null()) args.push_back(c.dpi);
    Record answer = call("page_picture", args);
    EXPECT_EQ(answer["saved"], (dir.path() / c.name).string());
    EXPECT_EQ(answer["status"], std::string("Page 1 saved as ") + c.name + ".");
    EXPECT_EQ(png_size(answer["saved"]), std::make_pair(c.width, 2 * c.width));
  }
}

TEST_F(PagePicture, APosterPageIsRenderedAtTheLargestSizeAllowedAndSaysSo) {
  open(rotated_pdf(0, 14400, 14400), "poster.pdf");
  // The page is 200 inches square, so 50 dpi would need 10000 x 10000 pixels. At 31 dpi it takes
  // 6200 x 6200, about 38.4 million; 32 would pass 40 million.
  Record answer = call("page_picture", Record::array({0, 50}));
  auto [w, h] = png_size(answer["saved"]);
  EXPECT_LE(double(w) * h, 40e6);
  EXPECT_EQ(answer["status"], "Page 1 saved as poster_page1.png. It is at 31 dpi - the page is too large for 50.");
}

}  // namespace
}  // namespace oz::test
