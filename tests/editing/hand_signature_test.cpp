// The saved hand signature placed in a dragged rectangle, as Poppler draws the page.
#include "editing/stamps/hand_signature.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "base/errors.h"
#include "base/files.h"
#include "tests/editing/edit_fixture.h"
#include "tests/editing/grey_page.h"
#include "tests/support/pdf_fixtures.h"
#include "tests/support/temp_dir.h"

namespace oz::test {
namespace {

namespace fs = std::filesystem;

// A drawing 200 x 100 in the 520 x 200 area: a top and a bottom line and a left upright.
Record wide_drawing() {
  double x0 = 0.3, x1 = 0.3 + 200 / 520.0;
  return {{"type", "ink"},
          {"colour", "#000000"},
          {"strokes", {{{x0, 0.25}, {x1, 0.25}}, {{x0, 0.75}, {x1, 0.75}}, {{x0, 0.25}, {x0, 0.75}}}}};
}

class HandSignature : public ::testing::TestWithParam<int> {
 protected:
  TempDir dir{"hand"};
};

// Dragged 300 x 100 at (100, 100) as shown: the drawing lands 200 x 100, centred, upright.
TEST_P(HandSignature, ADrawingKeepsItsProportionsCentredAndUprightAsShown) {
  write_bytes(dir / "in.pdf", blank_pdf(GetParam()));
  PdfModel model(dir / "in.pdf");
  place_hand_signature(model, 0, model.rect_to_page(0, 100, 100, 400, 200), wide_drawing());
  EXPECT_EQ(model.undo_stack().size(), 1u);
  model.save(dir / "out.pdf");
  expect_wide_drawing_placed(grey_page(dir / "out.pdf"));
}

INSTANTIATE_TEST_SUITE_P(Turns, HandSignature, ::testing::Values(0, 90));

TEST_F(HandSignature, TypedAndPhotographedRecordsAndFlatDrawings) {
  write_bytes(dir / "in.pdf", blank_pdf(0));
  PdfModel model(dir / "in.pdf");
  place_hand_signature(model, 0, {100, 100, 300, 150},
                       {{"type", "typed"}, {"name", "Ann Lee"}, {"font", nullptr}, {"colour", "#1a237e"}});
  model.save(dir / "typed.pdf");
  EXPECT_NE(checker_output({"pdftotext", (dir / "typed.pdf").string(), "-"}).find("Ann Lee"), std::string::npos);

  // A flat line has no height: it is scaled by the width alone and centred.
  Record flat{{"type", "ink"}, {"strokes", {{{0.1, 0.5}, {0.5, 0.5}}}}};
  auto strokes = ink_strokes_in(model.frame(0), {100, 100, 400, 200}, flat);
  ASSERT_EQ(strokes.size(), 1u);
  EXPECT_NEAR(strokes[0][0].x, 100, 1e-9);
  EXPECT_NEAR(strokes[0][1].x, 400, 1e-9);
  EXPECT_NEAR(strokes[0][0].y, 150, 1) << "a height of 1 is centred";
  EXPECT_EQ(ink_width_for(40), 1.5);
  EXPECT_EQ(ink_width_for(100), 2.5);

  size_t steps = model.undo_stack().size();
  try {
    place_hand_signature(model, 0, {100, 100, 300, 150}, {{"type", "ink"}, {"strokes", {{{0.1, 0.5}}}}});
    ADD_FAILURE() << "a single point was placed";
  } catch (const UserError& e) {
    EXPECT_STREQ(e.what(), "Draw your signature first.");
  }
  EXPECT_EQ(model.undo_stack().size(), steps);
}

}  // namespace
}  // namespace oz::test
