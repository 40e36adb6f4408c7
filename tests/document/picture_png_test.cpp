// The one picture opener for stamps, signature photos and picture pages: the kinds it reads,
// and files it must not take for pictures (other kinds the image library would draw, and
// pictures cut short, which would come out grey below the cut).
#include <gtest/gtest.h>

#include <vips/vips8>

#include "base/errors.h"
#include "document/pictures/image_open.h"
#include "document/pictures/picture_png.h"
#include "tests/support/pdf_fixtures.h"
#include "tests/support/picture_bytes.h"
#include "tests/support/temp_dir.h"

namespace oz::test {
namespace {

namespace fs = std::filesystem;
using vips::VImage;

// Seeded noise, so a JPEG of it is large enough to cut and the same on every run.
VImage noise(int w, int h, int bands) {
  std::vector<VImage> planes;
  for (int b = 0; b < bands; ++b)
    planes.push_back(VImage::gaussnoise(w, h, VImage::option()->set("seed", 7 + b)->set("mean", 128)->set("sigma", 60)));
  return VImage::bandjoin(planes).cast(VIPS_FORMAT_UCHAR).copy(
      VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

std::string saved(const VImage& picture, const char* suffix) {
  void* data = nullptr;
  size_t size = 0;
  picture.write_to_buffer(suffix, &data, &size);
  std::string bytes(static_cast<char*>(data), size);
  g_free(data);
  return bytes;
}

TEST(PicturePng, ReadsTheNamedKindsByTheirBytes) {
  ensure_vips();
  TempDir dir("pictures");
  struct Case {
    const char* name;
    std::string bytes;
    int bands;  // 4 when the picture has transparency
  };
  const Case cases[] = {
      {"photo.jpg", saved(noise(300, 200, 3), ".jpg"), 3},
      {"clear.png", saved(noise(300, 200, 4), ".png"), 4},
      {"anim.gif", saved(noise(300, 200, 3), ".gif"), 3},
      {"scan.tif", saved(noise(300, 200, 3), ".tif"), 3},
      {"photo.webp", saved(noise(300, 200, 3), ".webp"), 3},
      {"paint.bmp", bmp_bytes(300, 200, 10, 200, 30), 3},
      {"named-wrong.jpg", saved(noise(300, 200, 3), ".png"), 3},
  };
  for (const Case& c : cases) {
    write_bytes(dir / c.name, c.bytes);
    PicturePng read = picture_png(dir / c.name, 150);
    EXPECT_EQ(read.width, 150) << c.name;
    EXPECT_EQ(read.height, 100) << c.name;
    EXPECT_EQ(image_of_png(read.png).bands(), c.bands) << c.name;
  }
}

TEST(PicturePng, OtherKindsAndPicturesCutShortAreRefused) {
  ensure_vips();
  TempDir dir("refused");
  std::string jpeg = saved(noise(800, 600, 3), ".jpg"), png = saved(noise(800, 600, 3), ".png");
  ASSERT_GT(jpeg.size(), 100000u);
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"cut.jpg", jpeg.substr(0, 20000)},
      {"cut.png", png.substr(0, png.size() / 2)},
      {"contract.pdf", plain_pdf(1)},
      {"contract.png", plain_pdf(1)},
      {"drawing.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"40\"><rect width=\"40\" height=\"40\"/></svg>"},
      {"grey.ppm", saved(noise(30, 20, 3), ".ppm")},
      {"notes.txt", "hello"},
  };
  for (const Case& c : cases) {
    write_bytes(dir / c.name, c.bytes);
    try {
      picture_png(dir / c.name);
      ADD_FAILURE() << c.name << " was read as a picture";
    } catch (const UserError& e) {
      EXPECT_STREQ(e.what(), PICTURE_UNREADABLE) << c.name;
    }
  }
}

}  // namespace
}  // namespace oz::test
