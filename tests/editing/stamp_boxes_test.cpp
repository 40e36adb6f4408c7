/*
 * Checks the arithmetic of stamp boxes with no document open: each case pairs a call with the box
 * it must give on a page of known size. The cases are run in one loop that compares the four
 * edges, and the failing case is named in the output.
 */
#include <gtest/gtest.h>

#include <functional>

#include "editing/stamps/stamp_boxes.h"

namespace oz::test {
namespace {

constexpr ShownPage A4{595, 842}, A5{420, 595};

// The drag may be given beside the point, which is how a case shows that too short a drag falls
// back to the click.
Placement click(double x, double y, std::optional<Rect> drag = std::nullopt) { return {drag, Point{x, y}}; }

// Every way a stamp's box is found, in display points.
TEST(StampBoxes, ClicksDragsAndEdges) {
  struct Case {
    const char* name;
    std::function<Rect()> box;
    Rect expected;
  };
  // A signature 160 wide with aspect 4 is 40 high. Clicked at 590, 835 it would span 510 to 670
  // and 815 to 855, so it is moved back to end at 595 and 842. The 100 x 2000 picture gets 0.8 of
  // 100, so 80 high and 4 wide.
  const std::vector<Case> cases = {
      {"signature click: 160 wide, centred", [] { return signature_box(click(300, 400), false, 4, A4); },
       {220, 380, 380, 420}},
      {"initials click: 60 wide", [] { return signature_box(click(300, 400), true, 2, A4); }, {270, 385, 330, 415}},
      {"a 7-point drag is a click", [] { return signature_box(click(300, 400, Rect{10, 10, 17, 17}), false, 4, A4); },
       {220, 380, 380, 420}},
      {"a dragged signature box is the box", [] { return signature_box(click(0, 0, Rect{50, 90, 10, 60}), false, 4, A4); },
       {10, 60, 50, 90}},
      {"near the corner it stays on the page, its size kept",
       [] { return signature_box(click(590, 835), false, 4, A4); }, {435, 802, 595, 842}},
      {"1000 x 500 px picture on A4: 220 x 110", [] { return picture_box(click(300, 300), 1000, 500, A4); },
       {190, 245, 410, 355}},
      {"100 x 50 px: one point a pixel", [] { return picture_box(click(300, 300), 100, 50, A4); }, {250, 275, 350, 325}},
      {"a 6-point picture drag is a click", [] { return picture_box(click(300, 300, Rect{0, 0, 6, 6}), 100, 50, A4); },
       {250, 275, 350, 325}},
      {"a tall picture on a small page: 0.8 of its height",
       [] { return picture_box(click(100, 100), 100, 2000, {200, 100}); }, {98, 20, 102, 100}},
      {"a 3-point mark drag is a 14-point click", [] { return mark_box(click(100, 100, Rect{0, 0, 3, 3}), 14, A4); },
       {93, 93, 107, 107}},
      {"a 40 x 20 mark drag: a 20-point square in its middle",
       [] { return mark_box({Rect{100, 100, 140, 120}, std::nullopt}, 14, A4); }, {110, 100, 130, 120}},
      {"a copy from A4's bottom right lands inside A5",
       [] { return copy_box({400, 760, 560, 800}, A4, A5); }, {260, 537.0546318289786, 420, 577.0546318289786}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rect r = c.box();
    // The copy's top is 760 x 595 / 842, about 537.05, which is why a tolerance is needed. Its
    // left edge would be 400 x 420 / 595, about 282, but 160 more passes 420, so it is moved to
    // 260.
    EXPECT_NEAR(r.x0, c.expected.x0, 1e-6);
    EXPECT_NEAR(r.y0, c.expected.y0, 1e-6);
    EXPECT_NEAR(r.x1, c.expected.x1, 1e-6);
    EXPECT_NEAR(r.y1, c.expected.y1, 1e-6);
  }
}

// The empty braces give neither a drag nor a point.
TEST(StampBoxes, NoPlaceAtAllIsAMalformedCall) {
  EXPECT_THROW(signature_box({}, false, 4, A4), std::exception);
}

}  // namespace
}  // namespace oz::test
