// QR codes, picture format and size, and pictures into one PDF, read back with zbar,
// Poppler and the image library.
#include <gtest/gtest.h>
#include <vips/vips8>

#include "base/errors.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/convert_fixtures.h"
#include "tests/tools/pdf_picture/tool_fixtures.h"
#include "document/pictures/image_open.h"
#include "tools/picture/image_convert.h"
#include "tools/picture/images_to_pdf.h"
#include "tools/picture/qr_code.h"

namespace oz {
namespace {

namespace fs = std::filesystem;

using test::collect;
using test::failure;
using test::lines;

// Raw output leaves out the name of the code type that zbar otherwise puts before the data, so the
// result can be compared directly with the text that was encoded.
std::string decoded_qr(const fs::path& png) {
  // Binary: the bytes as stored, without zbar's guess at their character set.
  return test::program_output({"/usr/bin/zbarimg", "--quiet", "--raw", "-Sbinary", png.string()});
}

// libvips has to be started before its first call. Opening reads the header and leaves the pixels
// for later, so the file must stay in place while the returned image is in use.
vips::VImage picture(const fs::path& file) {
  ensure_vips();
  return vips::VImage::new_from_file(file.c_str());
}

TEST(MakeQr, SideIsWholeCellsWithQuietZoneAndDecodesBack) {
  test::TempDir dir;
  struct Case {
    std::string text;
    int size;
    // Zero means that the side is not fixed in the table. Otherwise it is the cell size times the
    // modules and a quiet zone of four cells on each side: "HELLO" needs 21 + 8 = 29 cells, 600 /
    // 29 rounds down to 20 pixels, and 29 x 20 = 580.
    int side;
  } cases[] = {
      {"HELLO", 600, 580},                       // version 1: 21 modules, 20-pixel cells
      {"HELLO", 360, 348},                       // 12-pixel cells, as the phone upload page draws it
      {"HELLO", 10, 29},                         // 1-pixel cells: n + 8
      {"https://example.org/scan?id=42", 600, 0},  // a larger version, side checked below
      {"Grüße, Ζωή, 日本", 400, 0},
      {"HELLO", 100000, 0},                      // a typed size beyond the cap
  };
  int made = 0;
  for (const auto& c : cases) {
    // A name of its own each time: the image library keeps files it opened by name.
    fs::path png = dir / ("code" + std::to_string(++made) + ".png");
    make_qr(c.text, png, c.size);
    vips::VImage image = picture(png);
    EXPECT_EQ(image.width(), image.height());
    EXPECT_EQ(image.bands(), 1) << "grey";
    EXPECT_EQ(image.format(), VIPS_FORMAT_UCHAR);
    if (c.side) {
      EXPECT_EQ(image.width(), c.side) << c.text << " at " << c.size;
    }
    // The smallest sizes are left out because a cell can't be less than one pixel: asked for 10,
    // the code is still 29 wide.
    if (c.size >= 100) {
      EXPECT_LE(image.width(), std::min(c.size, kMaxQrSide));
    }
    int modules_and_zone = 0;
    // Tries the side of each QR version, 21 to 177 modules in steps of 4, and keeps the first that
    // divides the picture into whole cells of the size the request leads to. At 580 pixels, 21
    // modules fit: 580 / 29 and 600 / 29 both give 20.
    for (int n = 21; n <= 177; n += 4)
      if (!modules_and_zone && image.width() % (n + 8) == 0 &&
          image.width() / (n + 8) == std::max(1, std::min(c.size, kMaxQrSide) / (n + 8)))
        modules_and_zone = n + 8;
    ASSERT_GT(modules_and_zone, 0) << "side " << image.width() << " is not cell x (n + 8)";
    int cell = image.width() / modules_and_zone;
    EXPECT_EQ(image.getpoint(0, 0)[0], 255) << "quiet zone";
    // This is the last pixel of the quiet zone and the next one down the diagonal is the first of
    // the code: 79 and 80 with 20-pixel cells. A zone one pixel too wide or too narrow fails one
    // of the two checks.
    EXPECT_EQ(image.getpoint(4 * cell - 1, 4 * cell - 1)[0], 255);
    EXPECT_EQ(image.getpoint(4 * cell, 4 * cell)[0], 0) << "finder pattern corner";
    if (cell < 4) {  // too fine for a camera or zbar: read it enlarged, pixel for pixel
      fs::path big = dir / ("big" + std::to_string(made) + ".png");
      // zoom repeats each pixel ten times each way without smoothing, so the cells keep their hard
      // edges and a 29-pixel code becomes 290 wide.
      image.zoom(10, 10).pngsave(big.c_str());
      png = big;
    }
    EXPECT_EQ(decoded_qr(png), c.text);
  }
}

TEST(MakeQr, TextTooLongForAnyVersionIsOneSentence) {
  test::TempDir dir;
  // The largest QR version holds at most 2953 bytes, and lower-case letters can't use the denser
  // alphanumeric mode, so 3000 of them can't fit.
  EXPECT_EQ(failure([&] { make_qr(std::string(3000, 'x'), dir / "long.png"); }),
            "That text is too long for a QR code.");
  EXPECT_FALSE(fs::exists(dir / "long.png"));
}

TEST(QrTask, NamesTheFileFromTheText) {
  // The part up to the last "//" is dropped, so a web address loses its scheme. Each run of
  // characters other than plain letters and digits becomes one underscore, with none left at the
  // ends, and a long name is cut. When nothing remains, the name is "code".
  struct Case {
    const char* text;
    const char* name;
  } cases[] = {
      {"https://www.example.com/menu?day=fri", "QR code - www_example_com_menu_day_fri.png"},
      {"Call me maybe", "QR code - Call_me_maybe.png"},
      {"!!! ???", "QR code - code.png"},
      {"a//b//Ünïcode--text", "QR code - n_code_text.png"},
      {"https://example.com/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "QR code - example_com_aaaaaaaaaaaaaaaaaa.png"},
  };
  for (const auto& c : cases) EXPECT_EQ(qr_file_name(c.text), c.name) << c.text;

  test::TempDir dir;
  // The size arrives as text, and the blanks round the address must be gone before encoding, since
  // the decoded text is compared without them. The side is 360 / 33 rounded down to 10, times 25 +
  // 8 = 33 cells, so 330.
  Paths made = qr_task({}, {{"text", "  https://example.com  "}, {"size", "360"}, {"outdir", dir.path().string()}},
                       collect());
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0], dir / "QR code - example_com.png");
  EXPECT_EQ(picture(made[0]).width(), 330);  // version 2: 25 modules, 10-pixel cells
  EXPECT_EQ(decoded_qr(made[0]), "https://example.com");
  EXPECT_EQ(lines, std::vector<std::string>{"-> QR code - example_com.png"});
  EXPECT_EQ(failure([&] { qr_task({}, {{"text", " \n "}, {"outdir", dir.path().string()}}, collect()); }),
            "Type the web address or text to put in the QR code.");
}

TEST(ImageConvert, FormatsSizesAndProgress) {
  test::TempDir dir;
  fs::path photo = dir / "photo.jpg";
  test::write_photo(photo, 4000, 3000);
  struct Case {
    const char* format;
    // The limit is for the longer side and never enlarges: 5000 leaves 4000 x 3000 alone, and 0
    // means no limit. At 300 the other side is 3000 x 300 / 4000 = 225.
    int max_px;
    const char* file;
    int w, h;
    const char* kind;  // what file(1) says
  } cases[] = {
      {"jpg", 1600, "photo (1).jpg", 1600, 1200, "JPEG image data"},
      {"PNG", 0, "photo.png", 4000, 3000, "PNG image data"},
      {"Webp", 5000, "photo.webp", 4000, 3000, "Web/P image"},
      {"TIFF", 300, "photo.tif", 300, 225, "TIFF image data"},
      {"BMP", 64, "photo.bmp", 64, 48, "PC bitmap"},
  };
  for (const auto& c : cases) {
    // A quality of 500 is far out of range and given as text, and must not stop the run. Output
    // goes beside the source, so the JPEG case has to become "photo (1).jpg" to leave the original
    // in place.
    Paths made = image_convert({photo}, {{"format", c.format}, {"max_px", c.max_px}, {"quality", "500"}}, collect());
    ASSERT_EQ(made.size(), 1u) << c.format;
    EXPECT_EQ(made[0], dir / c.file);
    vips::VImage out = picture(made[0]);
    EXPECT_EQ(std::make_pair(out.width(), out.height()), std::make_pair(c.w, c.h)) << c.format;
    EXPECT_NE(test::program_output({"/usr/bin/file", "-b", made[0].string()}).find(c.kind), std::string::npos)
        << c.format;
    EXPECT_EQ(lines, std::vector<std::string>{"photo.jpg -> " + std::string(c.file) + "  (" + std::to_string(c.w) +
                                              "x" + std::to_string(c.h) + ")"});
  }
  // Files that are not pictures are passed over; an unreadable picture stops the run.
  test::write_bytes(dir / "notes.txt", "words");
  // Nothing to convert gives an empty result here and not an error, unlike images_to_pdf, which
  // asks for some images.
  EXPECT_TRUE(image_convert({dir / "notes.txt"}, {}, collect()).empty());
  test::write_bytes(dir / "broken.png", "not a picture");
  EXPECT_EQ(failure([&] { image_convert({dir / "broken.png"}, {}, collect()); }),
            "One of the pictures couldn't be read - it may be damaged or not really a picture.");
}

TEST(ImageConvert, OnlyTheFirstPageOfAMultiPagePicture) {
  test::TempDir dir;
  ensure_vips();
  // Two 40 x 30 pages, dark then light, as one TIFF.
  vips::VImage pages = vips::VImage::black(40, 30).join(vips::VImage::black(40, 30) + 250, VIPS_DIRECTION_VERTICAL);
  // Adding 250 makes the pixels floating point, so they are cast back to bytes. The copy gives an
  // image of its own to set metadata on, as libvips may share the result of an operation.
  pages = pages.cast(VIPS_FORMAT_UCHAR).copy();
  // The joined picture is 40 x 60; this height tells the TIFF writer to store it as two pages of
  // 30 rows.
  pages.set("page-height", 30);
  fs::path tiff = dir / "fax.tiff";
  pages.tiffsave(tiff.c_str());
  // If the fixture held a single page, the checks below would pass without proving anything.
  ASSERT_EQ(open_image_frames(tiff).size(), 2u);
  Paths out = image_convert({tiff}, {{"format", "TIFF"}, {"outdir", (dir / "out").string()}}, collect());
  vips::VImage first = picture(out.at(0));
  // A picture of one page may lack the field altogether, and get_int throws on a missing one, so
  // its type is asked for first.
  EXPECT_EQ(first.get_typeof("n-pages") ? first.get_int("n-pages") : 1, 1);
  EXPECT_EQ(std::make_pair(first.width(), first.height()), std::make_pair(40, 30));
  EXPECT_LT(first.getpoint(20, 15)[0], 10);
}

TEST(ImageConvert, CameraTurnsAndHeicComeOutUprightOnce) {
  test::TempDir dir;
  fs::path sideways = dir / "portrait.jpg";
  test::write_sideways_jpeg(sideways);  // stored 200 x 100, shown 100 x 200 with its dark half on top
  fs::path heic = dir / "phone.heic";
  test::write_heic(heic);               // 64 x 32, dark on the left
  Paths out = image_convert({sideways, heic}, {{"format", "PNG"}, {"outdir", (dir / "out").string()}}, collect());
  ASSERT_EQ(out.size(), 2u);
  vips::VImage upright = picture(out[0]);
  EXPECT_EQ(std::make_pair(upright.width(), upright.height()), std::make_pair(100, 200));
  // Dark above and light below shows that the turn went the right way; the size alone would also
  // be right if the picture were upside down.
  EXPECT_LT(upright.getpoint(50, 20)[0], 60);
  EXPECT_GT(upright.getpoint(50, 180)[0], 200);
  vips::VImage phone = picture(out[1]);
  EXPECT_EQ(std::make_pair(phone.width(), phone.height()), std::make_pair(64, 32));
  EXPECT_LT(phone.getpoint(8, 16)[0], 80);
  EXPECT_GT(phone.getpoint(56, 16)[0], 180);

  // The limit applies to the picture after turning: 100 x 200 as shown becomes 50 x 100. Taken
  // without the turn, the result would be 100 x 50.
  Paths small = image_compress({sideways}, {{"quality", 60}, {"max_px", 100}, {"outdir", (dir / "small").string()}},
                               collect());
  vips::VImage shrunk = picture(small.at(0));
  EXPECT_EQ(small[0].extension(), ".jpg");
  EXPECT_EQ(std::make_pair(shrunk.width(), shrunk.height()), std::make_pair(50, 100));
}

TEST(ImageConvert, TransparentPngToJpegIsLaidOnWhite) {
  test::TempDir dir;
  fs::path logo = dir / "logo.png";
  test::write_clear_png(logo);
  Paths out = image_convert({logo}, {{"format", "JPG"}}, collect());
  vips::VImage jpeg = picture(out.at(0));
  // Three bands are colour alone. The clear half must have been blended with white before the
  // alpha was dropped, or its hidden colour would show; the opaque blue must come through nearly
  // unchanged.
  EXPECT_EQ(jpeg.bands(), 3);
  EXPECT_FALSE(jpeg.has_alpha());
  std::vector<double> clear = jpeg.getpoint(8, 32), blue = jpeg.getpoint(56, 32);
  for (double v : clear) EXPECT_GT(v, 245) << "white where it was clear";
  EXPECT_LT(blue[0], 20);
  EXPECT_GT(blue[2], 230);
}

TEST(ImagesToPdf, OnePagePerPictureAt150PpiStoredAsJpeg) {
  test::TempDir dir;
  fs::path photo = dir / "a.jpg";
  test::write_photo(photo, 1500, 1500);
  fs::path png = dir / "b.png";
  ensure_vips();
  // The same photo as a PNG gives a second page of the same size, so storing as JPEG is also
  // tested with a source that isn't one.
  picture(photo).pngsave(png.c_str());
  fs::path logo = dir / "logo.png";
  test::write_clear_png(logo);
  fs::path sideways = dir / "portrait.jpg";
  test::write_sideways_jpeg(sideways);
  // skip.txt doesn't exist and must be left out by its name without taking a page number. The name
  // setting tries to climb out of the folder; its slashes and leading dots must not survive as a
  // path.
  Paths made = images_to_pdf({photo, dir / "skip.txt", png, logo, sideways},
                             {{"name", "../../Holiday/..hidden"}, {"outdir", (dir / "out").string()}}, collect());
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0], dir / "out" / "Holiday ..hidden.pdf");
  EXPECT_EQ(lines.front(), "page 1: a.jpg");
  EXPECT_EQ(lines.back(), "-> " + made[0].string());

  std::string info = test::program_output({"/usr/bin/pdfinfo", "-f", "1", "-l", "4", made[0].string()});
  EXPECT_NE(info.find("Pages:           4"), std::string::npos) << info;
  // At 150 pixels to the inch 1500 pixels are 10 inches, or 720 points. The portrait, 100 x 200
  // once turned, is 48 x 96 by the same sum.
  EXPECT_NE(info.find("Page    1 size:  720 x 720 pts"), std::string::npos) << info;
  EXPECT_NE(info.find("Page    2 size:  720 x 720 pts"), std::string::npos) << info;
  EXPECT_NE(info.find("Page    4 size:  48 x 96 pts"), std::string::npos) << "upright once: " << info;
  std::string images = test::program_output({"/usr/bin/pdfimages", "-list", made[0].string()});
  int jpegs = 0;
  // Counts the rows whose encoding is JPEG, moving one character past each hit. Four rows for four
  // pages means that the PNG sources were re-encoded too.
  for (size_t at = images.find(" jpeg "); at != std::string::npos; at = images.find(" jpeg ", at + 1)) ++jpegs;
  EXPECT_EQ(jpegs, 4) << images;
  EXPECT_EQ(images.find("smask"), std::string::npos) << "no transparency left: " << images;

  auto white = test::shown_pixel(made[0], 2, 5, 15);  // the logo's clear half
  EXPECT_GT(white[0], 240);
  EXPECT_GT(white[1], 240);
  // The page is 96 points high and measured from the top, so 10 falls in the dark half and 86 in
  // the light one.
  auto top = test::shown_pixel(made[0], 3, 24, 10), bottom = test::shown_pixel(made[0], 3, 24, 86);
  EXPECT_LT(top[0], 60);
  EXPECT_GT(bottom[0], 200);

  EXPECT_EQ(failure([&] { images_to_pdf({dir / "skip.txt"}, {}, collect()); }), "Select some images.");
}

}  // namespace
}  // namespace oz
