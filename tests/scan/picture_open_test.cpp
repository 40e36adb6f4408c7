// Opening tray pictures: each kind through its own loader, upright, plain colours over white,
// and files that only claim to be pictures, or declare too many pixels, refused.
#include <gtest/gtest.h>

#include <chrono>

#include "document/pictures/picture_errors.h"
#include "scan/tray/picture_open.h"
#include "tests/scan/tray_fixtures.h"
#include "tests/tools/convert_fixtures.h"

namespace oz::scan {
namespace {

namespace fs = std::filesystem;
using vips::VImage;

// One number per band, given as doubles whatever the picture's own format is.
std::vector<double> pixel(const VImage& picture, int x, int y) { return picture.getpoint(x, y); }

// Writes a file of each kind first, then checks the shape and format of all of them, and last a
// few pixels where a wrong turn, a wrong channel order or a lost scale would show.
TEST(PictureOpen, EachKindOpensUprightAsPlainColours) {
  test::TempDir dir{"open"};
  test::write_sideways_jpeg(dir / "sideways.jpg");  // 200 x 100, left half black, orientation 6
  test::write_heic(dir / "photo.heic");              // 64 x 32
  test::write_bytes(dir / "scan.bmp", test::bmp_bytes(30, 10, 10, 200, 30));
  // Red, but fully transparent: if the alpha band were merely dropped the pixel would be red, so
  // white proves the blending. The sRGB mark makes the fourth band count as alpha when the PNG is
  // saved.
  VImage rgba = (VImage::black(20, 10, VImage::option()->set("bands", 4)) + std::vector<double>{255, 0, 0, 0})
                    .cast(VIPS_FORMAT_UCHAR)
                    .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  rgba.pngsave((dir / "clear.png").c_str());
  VImage grey16 = (VImage::black(12, 8) + 30000).cast(VIPS_FORMAT_USHORT).copy(
      VImage::option()->set("interpretation", VIPS_INTERPRETATION_GREY16));
  grey16.pngsave((dir / "deep.png").c_str());
  test::write_picture(dir / "palette.gif", 16, 16, 0, 0, 255);
  test::write_picture(dir / "photo.webp", 16, 8);
  test::write_picture(dir / "page.tif", 8, 16);

  struct Case {
    const char* name;
    int w, h, bands;
  };
  // The JPEG stored as 200 x 100 has to come out as 100 x 200. Grey pictures keep their single
  // band, and clear.png goes from four bands to three.
  for (const Case& c : {Case{"sideways.jpg", 100, 200, 1}, Case{"photo.heic", 64, 32, 3}, Case{"scan.bmp", 30, 10, 3},
                        Case{"clear.png", 20, 10, 3}, Case{"deep.png", 12, 8, 1}, Case{"palette.gif", 16, 16, 3},
                        Case{"photo.webp", 16, 8, 3}, Case{"page.tif", 8, 16, 3}}) {
    VImage picture = open_image(dir / c.name);
    EXPECT_EQ(picture.width(), c.w) << c.name;
    EXPECT_EQ(picture.height(), c.h) << c.name;
    EXPECT_EQ(picture.bands(), c.bands) << c.name;
    EXPECT_EQ(picture.format(), VIPS_FORMAT_UCHAR) << c.name;
    // The check must report the upright width as well, 100 and not 200 for the sideways JPEG, or
    // its callers would disagree with what open_image returns.
    EXPECT_EQ(check_picture(dir / c.name).w, c.w) << c.name;
  }
  EXPECT_EQ(pixel(open_image(dir / "clear.png"), 5, 5), (std::vector<double>{255, 255, 255})) << "alpha over white";
  // Orientation 6 asks for a quarter turn clockwise, which brings the stored left edge to the top.
  // The wide limits of 60 and 200 leave room for JPEG losses.
  EXPECT_LT(pixel(open_image(dir / "sideways.jpg"), 50, 10)[0], 60) << "the black half is on top once upright";
  EXPECT_GT(pixel(open_image(dir / "sideways.jpg"), 50, 190)[0], 200);
  std::vector<double> bmp = pixel(open_image(dir / "scan.bmp"), 3, 3);
  // BMP stores blue first. Green is in the middle and would survive a swap, so the next check on
  // the first band is the one that tells red, 10, from blue, 30.
  EXPECT_NEAR(bmp[1], 200, 2);
  EXPECT_NEAR(bmp[0], 10, 2);
  // 16 bits go to 8 by dividing by 257, since 65535 / 257 is 255; 30000 becomes about 116.7.
  EXPECT_NEAR(pixel(open_image(dir / "deep.png"), 1, 1)[0], 30000 / 257.0, 2);
}

// The suffixes promise pictures while the bytes are SVG, PDF, PostScript or nothing. Both the kind
// taken from the bytes and the opening by path have to go by the content.
TEST(PictureOpen, FilesThatOnlyClaimToBePicturesAreRefusedUnread) {
  test::TempDir dir{"refused"};
  struct Case {
    const char* name;
    std::string bytes;
  };
  for (const Case& c : {Case{"drawing.png", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"/>"},
                        Case{"letter.png", "%PDF-1.4\n1 0 obj<<>>endobj\ntrailer<<>>\n%%EOF\n"},
                        Case{"print.jpg", "%!PS-Adobe-3.0\nshowpage\n"}, Case{"empty.png", ""}}) {
    test::write_bytes(dir / c.name, c.bytes);
    EXPECT_EQ(picture_kind(c.bytes), PictureKind::unknown) << c.name;
    EXPECT_THROW(open_image(dir / c.name), PictureUnreadable) << c.name;
  }
}

TEST(PictureOpen, APictureDeclaringTooManyPixelsIsRefusedFromItsHeader) {
  test::TempDir dir{"bomb"};
  test::write_bytes(dir / "bomb.png", test::png_declaring(60000, 60000));
  // Overwrites width and height, four bytes each from offset 18, with 0xEA60, which is 60000,
  // lowest byte first. The pixels remain those of a 4 x 4 picture.
  test::write_bytes(dir / "bomb.bmp", test::bmp_bytes(4, 4, 0, 0, 0).replace(18, 8, std::string("\x60\xEA\0\0\x60\xEA\0\0", 8)));
  for (const char* name : {"bomb.png", "bomb.bmp"}) {
    auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(check_picture(dir / name), PictureUnreadable) << name;
    // At three bytes a pixel, 60,000 x 60,000 would be 10.8 GB, so decoding it would hardly fit
    // the limit, while reading a header takes a tiny part of it.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << name << ": nothing decoded";
  }
}

// Container formats need more than their first word: RIFF counts as WebP only with WEBP behind it,
// and an ftyp box only with a brand of still pictures, so WAVE and mp42 stay unknown.
TEST(PictureOpen, KindsByTheirFirstBytes) {
  struct Case {
    std::string head;
    PictureKind kind;
  };
  // Strings with zero bytes are given their length, or they would end at the first one. "\x18"
  // stands apart from "ftyp" because the f would otherwise be read as another hex digit.
  for (const Case& c : {Case{"\xFF\xD8\xFF\xE0", PictureKind::jpeg}, Case{"\x89PNG\r\n\x1A\n", PictureKind::png},
                        Case{std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), PictureKind::webp}, Case{"GIF89a", PictureKind::gif},
                        Case{std::string("II*\0", 4), PictureKind::tiff}, Case{std::string("MM\0*", 4), PictureKind::tiff},
                        Case{"BM", PictureKind::bmp}, Case{std::string("\0\0\0\x18" "ftypheic", 12), PictureKind::heif},
                        Case{std::string("\0\0\0\x18" "ftypmp42", 12), PictureKind::unknown},
                        Case{std::string("RIFF\x10\0\0\0WAVE", 12), PictureKind::unknown}})
    EXPECT_EQ(picture_kind(c.head), c.kind) << c.head;
}

}  // namespace
}  // namespace oz::scan
