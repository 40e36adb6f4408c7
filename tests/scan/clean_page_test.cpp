// Cleaning photographed pages: the sheet found on a darker table (and only then), grey, the
// paper pure white, the text still dark, flat areas left as they are by the sharpening.
#include <gtest/gtest.h>

#include "scan/tray/clean_page.h"
#include "tests/scan/tray_fixtures.h"

namespace oz::scan {
namespace {

using vips::VImage;

VImage grey(int w, int h, double value) { return (VImage::black(w, h) + value).cast(VIPS_FORMAT_UCHAR); }

TEST(CleanPage, TheSheetIsFoundOnlyWhenItStandsOutClearly) {
  VImage photo = test::sheet_on_table(1200, 1600, 200, 240, 1000, 1400);
  auto box = paper_box(photo);
  ASSERT_TRUE(box);
  // Drawn in by two pixels of the 270 x 360 search copy: about 9 pixels of the photo.
  EXPECT_NEAR(box->left, 200 + 9, 7);
  EXPECT_NEAR(box->top, 240 + 9, 7);
  EXPECT_NEAR(box->right, 1000 - 9, 7);
  EXPECT_NEAR(box->bottom, 1400 - 9, 7);

  struct Case {
    const char* what;
    VImage picture;
  };
  VImage noisy = test::sheet_on_table(900, 900, 150, 150, 750, 750);
  for (int k = 0; k < 900; k += 60) noisy = noisy.insert(VImage::black(30, 900, VImage::option()->set("bands", 3)) + 230, k, 0);
  for (const Case& c : {Case{"a sheet filling the photo", test::sheet_on_table(800, 1000, 0, 0, 800, 1000)},
                        Case{"a dark picture", grey(400, 400, 20).insert(grey(200, 200, 50), 100, 100)},
                        Case{"bright stripes round the sheet", noisy.cast(VIPS_FORMAT_UCHAR)},
                        Case{"a small sheet", test::sheet_on_table(1000, 1000, 400, 400, 700, 700)}})
    EXPECT_FALSE(paper_box(c.picture)) << c.what;
}

TEST(CleanPage, GreyWithPurePaperDarkTextAndFlatAreasUntouched) {
  VImage photo = test::sheet_on_table(1200, 1600, 200, 240, 1000, 1400);
  VImage clean = clean_page(photo);
  EXPECT_EQ(clean.bands(), 1);
  EXPECT_EQ(clean.format(), VIPS_FORMAT_UCHAR);
  EXPECT_NEAR(clean.width(), 800 - 18, 14) << "cropped to the sheet";
  EXPECT_EQ(clean.getpoint(700, 20)[0], 255) << "the paper is pure white";
  EXPECT_LT(clean.getpoint(100, 30)[0], 40) << "a text line stays dark";

  // A soft grey page with a mid-grey band and a dark mark: the paper evens out to white, the
  // band stays one flat value well inside it (the sharpening only touches its edges).
  VImage page = grey(600, 800, 190).insert(grey(300, 200, 120), 150, 300).insert(grey(150, 160, 40), 20, 600);
  VImage even = clean_page(VImage::bandjoin({page, page, page}).copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB)));
  EXPECT_EQ(even.getpoint(20, 20)[0], 255);
  double inside = even.getpoint(300, 400)[0];
  EXPECT_EQ(even.getpoint(200, 350)[0], inside);
  EXPECT_EQ(even.extract_area(170, 320, 260, 160).max(), inside);
  EXPECT_GT(inside, 100);
  EXPECT_LT(inside, 200);
  EXPECT_LT(even.getpoint(151, 400)[0], inside) << "the dark side of an edge is made darker";
  EXPECT_LT(even.getpoint(30, 610)[0], 10);
}

// Camera noise and uneven light spread the paper over many levels; the paper still comes
// out white, and the letters dark.
TEST(CleanPage, APhotographedPageGetsWhitePaperAndDarkLetters) {
  for (int seed : {1, 2, 3}) {
    test::PhotographedPage page = test::photographed_page(seed);
    VImage clean = clean_page(page.photo);
    ASSERT_EQ(clean.width(), page.ink.width()) << "the sheet fills the photo: nothing is cut";
    VImage paper = page.ink.rank(9, 9, 0) == 255;  // at least four pixels from any letter
    VImage letters = page.ink < 100;
    double white = ((clean == 255) & paper).avg() / paper.avg();
    double ink = clean.cast(VIPS_FORMAT_FLOAT).multiply(letters / 255).avg() / (letters.avg() / 255);
    EXPECT_GT(white, 0.995) << "seed " << seed << ": the paper is pure white";
    EXPECT_LT(ink, 110) << "seed " << seed << ": the letters stay dark";
  }
}

TEST(CleanPage, OtsuSplitsTwoPeaksAndFallsBackTo128) {
  Histogram counts{};
  counts[40] = 300;
  counts[200] = 700;
  EXPECT_EQ(otsu_threshold(counts), 40) << "every level between the peaks splits alike: the lowest wins";
  counts[41] = 10;
  EXPECT_EQ(otsu_threshold(counts), 41);
  Histogram single{};
  single[90] = 1000;
  EXPECT_EQ(otsu_threshold(single), 128);
}

}  // namespace
}  // namespace oz::scan
