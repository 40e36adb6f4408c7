/*
 * Adds a picture stamp to a page turned by 90 degrees, changes its box and its hidden state,
 * saves, and reads the objects back with mutool. The checks search the text of the saved file, so
 * they cover what was written and not just the state of the open model.
 */
#include <gtest/gtest.h>

#include "document/annots/edits/annot_add.h"
#include "document/annots/edits/annot_edit.h"
#include "document/annots/edits/annot_find.h"
#include "document/mupdf/mu_pdf.h"
#include "tests/document/model_test_util.h"
#include "tests/support/pdf_fixtures.h"
#include "tests/support/temp_dir.h"

namespace oz::test {
namespace {

std::string red_png() {
  PixmapPtr pix(mu_call([](fz_context* ctx) noexcept {
    fz_pixmap* p = fz_new_pixmap(ctx, fz_device_rgb(ctx), 20, 10, nullptr, 0);
    // 20 x 10 pixels make 200, with three samples each and no alpha. The rows follow each other
    // without padding, so one index runs through them all and ends at sample 599.
    for (int k = 0; k < 200; ++k) {
      p->samples[k * 3] = 255;
      p->samples[k * 3 + 1] = p->samples[k * 3 + 2] = 0;
    }
    return p;
  }));
  return png_bytes(pix.get());
}

// MuPDF redraws stamps with a standard name (its default is "Draft") whenever their box
// changes: ours keep their own name and picture through a resize and a save.
TEST(Stamps, KeepTheirPictureWhenResizedAndSaved) {
  TempDir dir("stamp");
  PdfModel model(put_file(dir.path(), "in.pdf", rotated_pdf(90)));
  int xref = add_stamp(model, 0, {100, 100, 140, 120}, red_png(), "Picture", "Orlenzo");
  pdf_annot* stamp = find_annot(model.hold_page(0), xref);
  ASSERT_NE(stamp, nullptr);
  place_annot(stamp, model.frame(0), {100, 100, 180, 140});
  set_annot_hidden(stamp, true);
  set_annot_hidden(stamp, false);
  auto file = dir.path() / "out.pdf";
  model.save(file);
  std::string objects = run_tool({"mutool", "show", file.string(), "grep"}).output;
  EXPECT_NE(objects.find("/Name/Picture"), std::string::npos) << objects;
  EXPECT_NE(objects.find("/Subj(Picture)"), std::string::npos);
  EXPECT_NE(objects.find("/T(Orlenzo)"), std::string::npos);
  // Flag 4 is print. A hidden flag (2) left behind by the hide and show above would make this 6.
  EXPECT_NE(objects.find("/F 4"), std::string::npos);
  EXPECT_NE(objects.find("/Img"), std::string::npos) << "the picture is still the appearance";
  EXPECT_EQ(objects.find("Draft"), std::string::npos);
}

}  // namespace
}  // namespace oz::test
