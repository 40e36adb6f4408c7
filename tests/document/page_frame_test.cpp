#include <gtest/gtest.h>

#include "document/model/pdf_model.h"
#include "tests/document/model_test_util.h"
#include "tests/support/pdf_fixtures.h"
#include "tests/support/temp_dir.h"

namespace oz {
namespace {

// Crop box 600 x 800 (W x H); shown point -> page point for each rotation, per the table.
struct FrameCase {
  int rotation;
  Point shown;
  Point page;
};

const FrameCase kFrameCases[] = {
    {0, {100, 50}, {100, 50}},
    {90, {100, 50}, {50, 700}},
    {180, {100, 50}, {500, 750}},
    {270, {100, 50}, {550, 100}},
};

class FrameTest : public ::testing::TestWithParam<FrameCase> {};

// The same page twice: at the origin, and inside a media box at (100,100) with an offset crop box.
TEST_P(FrameTest, ConvertsBothWaysOnPlainAndOffsetPages) {
  const FrameCase& c = GetParam();
  test::TempDir dir;
  for (const std::string& bytes : {test::rotated_pdf(c.rotation, 600, 800), test::offset_crop_pdf(c.rotation)}) {
    PdfModel model(test::put_file(dir.path(), "frame.pdf", bytes));
    EXPECT_EQ(model.to_page(0, c.shown.x, c.shown.y), c.page);
    EXPECT_EQ(model.to_page(0, c.shown.x * 2, c.shown.y * 2, 2), c.page);
    EXPECT_EQ(model.frame(0).to_shown(c.page), c.shown);

    Rect shown = model.rect_to_canvas(0, {c.page.x, c.page.y, c.page.x + 10, c.page.y + 20});
    Rect back = model.rect_to_page(0, shown.x0, shown.y0, shown.x1, shown.y1);
    EXPECT_EQ(back, (Rect{c.page.x, c.page.y, c.page.x + 10, c.page.y + 20}));
    Rect zoomed = model.rect_to_canvas(0, back, 1.5);
    EXPECT_EQ(zoomed, (Rect{shown.x0 * 1.5, shown.y0 * 1.5, shown.x1 * 1.5, shown.y1 * 1.5}));
  }
}

INSTANTIATE_TEST_SUITE_P(Rotations, FrameTest, ::testing::ValuesIn(kFrameCases),
                         [](const auto& info) { return "r" + std::to_string(info.param.rotation); });

TEST(Frame, RotatedPageShowsTheTextsExample) {
  test::TempDir dir;
  PdfModel model(test::put_file(dir.path(), "r90.pdf", test::rotated_pdf(90, 600, 800)));
  EXPECT_EQ(model.to_page(0, 100, 50), (Point{50, 700}));
  EXPECT_EQ(model.rect_to_canvas(0, {0, 0, 10, 20}), (Rect{780, 0, 800, 10}));
  auto size = model.shown_size(0);
  EXPECT_EQ(size.w, 800);
  EXPECT_EQ(size.h, 600);
  EXPECT_EQ(size.rot, 90);
}

// MuPDF's own rotated space (fz_bound_page) must agree with ours on the offset page.
TEST(Frame, AgreesWithMuPdfShownBounds) {
  test::TempDir dir;
  for (int rotation : {0, 90, 180, 270}) {
    PdfModel model(test::put_file(dir.path(), "o.pdf", test::offset_crop_pdf(rotation)));
    PagePtr page = model.page(0);
    fz_rect bounds = mu_call([&](fz_context* ctx) noexcept { return fz_bound_page(ctx, &page->super); });
    Rect whole = model.rect_to_canvas(0, {0, 0, 600, 800});
    EXPECT_EQ(whole, (Rect{bounds.x0, bounds.y0, bounds.x1, bounds.y1})) << rotation;
    // Page space point (10, 20) is user space (160, 900): MuPDF's page transform agrees.
    fz_matrix ctm;
    mu_try([&](fz_context* ctx) noexcept { pdf_page_transform(ctx, page.get(), nullptr, &ctm); });
    fz_point shown = fz_transform_point(fz_make_point(160, 900), ctm);
    EXPECT_EQ(model.frame(0).to_shown({10, 20}), (Point{shown.x, shown.y})) << rotation;
    EXPECT_EQ(model.frame(0).page_to_user({10, 20}), (Point{160, 900}));
  }
}

}  // namespace
}  // namespace oz
