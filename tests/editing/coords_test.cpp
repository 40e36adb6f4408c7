#include <gtest/gtest.h>

#include <limits>

#include "document/model/pdf_model.h"
#include "editing/edit_coords.h"
#include "base/errors.h"
#include "tests/support/pdf_fixtures.h"
#include "tests/support/temp_dir.h"

namespace oz::test {
namespace {

PdfModel model_of(const std::string& bytes, TempDir& dir, const std::string& name) {
  auto file = dir.path() / name;
  write_bytes(file, bytes);
  return PdfModel(file);
}

// Each rotation, on a plain page and on one whose crop box is offset in its media box:
// a display point lands where the rotation table puts it, and a rectangle comes back whole.
TEST(DisplayPoints, EveryRotationAndAnOffsetCropBox) {
  struct Case {
    int rotation;
    bool offset;
    Point shown, page;
  };
  // Crop box 600 x 800 either way (offset: [150 120 750 920] inside [100 100 800 1000]).
  const std::vector<Case> cases = {
      {0, false, {100, 50}, {100, 50}},    {90, false, {100, 50}, {50, 700}},
      {180, false, {100, 50}, {500, 750}}, {270, false, {100, 50}, {550, 100}},
      {0, true, {100, 50}, {100, 50}},     {90, true, {100, 50}, {50, 700}},
      {180, true, {100, 50}, {500, 750}},  {270, true, {100, 50}, {550, 100}},
  };
  TempDir dir("coords");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rotation) + (c.offset ? " offset" : ""));
    PdfModel model = model_of(c.offset ? offset_crop_pdf(c.rotation) : rotated_pdf(c.rotation, 600, 800), dir,
                              std::to_string(c.rotation) + (c.offset ? "o.pdf" : ".pdf"));
    EXPECT_EQ(page_point(model, 0, c.shown), c.page);
    Record sent = Record::array({12.345, 300.5, 10.1, 40.0, 99});  // unordered, a fifth number
    Rect page = page_rect(model, 0, sent);
    EXPECT_LE(page.x0, page.x1);
    EXPECT_LE(page.y0, page.y1);
    EXPECT_EQ(display_rect(model, 0, page), Record::array({10.1, 40.0, 12.35, 300.5}));
  }
}

TEST(DisplayPoints, TheExampleOfATurnedPage) {
  TempDir dir("coords");
  PdfModel model = model_of(rotated_pdf(90, 600, 800), dir, "r.pdf");
  EXPECT_EQ(display_rect(model, 0, {0, 0, 10, 20}), Record::array({780.0, 0.0, 800.0, 10.0}));
  // A drag to the right on a page turned by 90 moves along the page's own y axis.
  EXPECT_EQ(page_shift(model, 0, 10, 0), (Point{0, -10}));
}

TEST(DisplayPoints, MalformedNumbersAreRefused) {
  TempDir dir("coords");
  PdfModel model = model_of(rotated_pdf(0), dir, "r.pdf");
  for (const Record& bad : {Record::array({1, 2, 3}), Record::array({1, 2, "3", 4}), Record("1,2,3,4"),
                            Record::array({1, 2, 3, std::numeric_limits<double>::infinity()})})
    EXPECT_THROW(page_rect(model, 0, bad), ArgError) << bad.dump();
}

}  // namespace
}  // namespace oz::test
