#include <gtest/gtest.h>

#include "document/annots/edits/annot_add.h"
#include "document/annots/removal/redaction.h"
#include "tests/document/model_test_util.h"
#include "tests/support/pdf_fixtures.h"
#include "tests/support/temp_dir.h"

namespace oz::test {
namespace {

// plain_pdf: 10 pt Helvetica lines 12 pt apart, line n's baseline at page y 102 + 12 n;
// a 48 x 32 picture drawn over user space x 380..524, y 60..156 (3 pt a pixel).
constexpr Rect LINE_3 = {60, 129, 560, 139};
constexpr Rect OVER_PICTURE = {400, 700, 450, 750};

struct Redacted : ::testing::Test {
  TempDir dir{"redact"};
  PdfModel model{put_file(dir.path(), "in.pdf", plain_pdf(1))};

  std::filesystem::path saved() {
    auto file = dir.path() / "out.pdf";
    model.save(file);
    return file;
  }
  std::string pdftotext(const std::filesystem::path& file) { return run_tool({"pdftotext", file.string(), "-"}).output; }
  // The picture as poppler takes it out of the file: RGB samples of pixel (x, y).
  std::array<int, 3> picture_pixel(const std::filesystem::path& file, int x, int y) {
    run_tool({"pdfimages", "-png", file.string(), (dir.path() / "img").string()});
    std::string png = (dir.path() / "img-000.png").string();
    PixmapPtr pix(mu_call([&](fz_context* ctx) noexcept {
      fz_image* image = fz_new_image_from_file(ctx, png.c_str());
      fz_pixmap* p = fz_get_pixmap_from_image(ctx, image, nullptr, nullptr, nullptr, nullptr);
      fz_drop_image(ctx, image);
      return p;
    }));
    const unsigned char* px = pix->samples + y * pix->stride + x * pix->n;
    return {px[0], px[1], px[2]};
  }
};

TEST_F(Redacted, TextUnderTheAreaIsGoneForOtherReadersAndTheLinesAroundStay) {
  add_markup_rects(model, 0, MarkupKind::highlight, {{72, 130, 300, 139}}, {1, 1, 0});
  add_link(model, 0, {72, 130, 200, 139}, "https://example.com/account");
  add_note(model, 0, {400, 400}, "elsewhere");
  size_t steps = model.undo_stack().size();
  redact_rects(model, 0, {LINE_3});
  EXPECT_EQ(model.undo_stack().size(), steps + 1);
  auto file = saved();
  std::string text = pdftotext(file);
  EXPECT_EQ(text.find("Line 3 of page 1"), std::string::npos) << text;
  EXPECT_NE(text.find("Line 2 of page 1: the quick brown fox"), std::string::npos);
  EXPECT_NE(text.find("Line 4 of page 1: the quick brown fox"), std::string::npos);
  std::string drawn = run_tool({"mutool", "draw", "-F", "txt", "-o", "-", file.string()}).output;
  EXPECT_EQ(drawn.find("Line 3 of"), std::string::npos);
  // The highlight and the link over the words went with them; the note elsewhere stays.
  std::string objects = run_tool({"mutool", "show", file.string(), "grep"}).output;
  EXPECT_EQ(objects.find("/Highlight"), std::string::npos);
  EXPECT_EQ(objects.find("example.com/account"), std::string::npos);
  EXPECT_NE(objects.find("elsewhere"), std::string::npos);
  model.undo();
  EXPECT_NE(pdftotext(saved()).find("Line 3 of page 1"), std::string::npos);
}

TEST_F(Redacted, PixelsUnderTheAreaAreBlankedInTheFile) {
  redact(model, 0, OVER_PICTURE);
  auto file = saved();
  EXPECT_EQ(picture_pixel(file, 15, 12), (std::array<int, 3>{0, 0, 0}));
  EXPECT_EQ(picture_pixel(file, 40, 12)[0], 40 * 5 + 1) << "pixels outside the area keep their values";
}

// Bands take letters only, boxes take pixels only and are painted black.
TEST_F(Redacted, WordsTakeLettersUnderBandsAndPixelsUnderBoxes) {
  redact_words(model, 0, {{60, 133, 560, 136}}, {OVER_PICTURE});
  auto file = saved();
  std::string text = pdftotext(file);
  EXPECT_EQ(text.find("Line 3 of page 1"), std::string::npos);
  EXPECT_NE(text.find("Line 2 of page 1"), std::string::npos);
  EXPECT_EQ(picture_pixel(file, 15, 12), (std::array<int, 3>{0, 0, 0}));

  redact_words(model, 0, {}, {{60, 141, 560, 151}});
  EXPECT_NE(pdftotext(saved()).find("Line 4 of page 1"), std::string::npos) << "a box alone keeps the text";
}

}  // namespace
}  // namespace oz::test
