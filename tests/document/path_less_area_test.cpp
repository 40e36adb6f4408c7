// The plane geometry of cutting drawings: what is painted after a cut, point by point.
#include <gtest/gtest.h>

#include <cmath>

#include "document/annots/removal/path_less_area.h"

namespace oz::test {
namespace {

fz_point pt(float x, float y) { return fz_make_point(x, y); }

// Winding number of the polygons around p, summed from the edges that cross p's height on one side
// of it. An upward edge with p on its left adds one and a downward edge with p on its right takes
// one away. The modulo closes each polygon from its last point to its first.
int winding(const std::vector<Polyline>& polygons, fz_point p) {
  int w = 0;
  for (const Polyline& poly : polygons)
    for (size_t k = 0; k < poly.size(); ++k) {
      fz_point a = poly[k], b = poly[(k + 1) % poly.size()];
      float cross = (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y);
      // One end is compared with <= and the other with >, so a corner exactly at p's height isn't
      // counted twice and level edges don't count.
      if (a.y <= p.y && b.y > p.y && cross > 0) ++w;
      if (a.y > p.y && b.y <= p.y && cross < 0) --w;
    }
  return w;
}

// A 10 x 10 square with a hole from 3 to 7, right half under the area.
TEST(PathLessArea, FillsKeepTheirHolesAndLoseWhatIsUnderTheArea) {
  struct Case {
    const char* name;
    bool even_odd;  // the hole runs the same way, so only even-odd leaves it empty
  } cases[] = {{"non-zero, hole against", false}, {"even-odd, hole along", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Polyline outer = {pt(0, 0), pt(10, 0), pt(10, 10), pt(0, 10)};
    // A point in the hole gets 1 + 1 = 2 when the hole runs along the outer square, which is even,
    // and 1 - 1 = 0 when it runs against it.
    Polyline hole = c.even_odd ? Polyline{pt(3, 3), pt(7, 3), pt(7, 7), pt(3, 7)}
                               : Polyline{pt(3, 3), pt(3, 7), pt(7, 7), pt(7, 3)};
    // The area overshoots the square above, below and to the right, so x = 5 is its one edge that
    // cuts.
    auto cut = fill_less_areas({outer, hole}, {fz_make_rect(5, -1, 20, 11)});
    auto painted = [&](float x, float y) {
      int w = winding(cut, pt(x, y));
      return c.even_odd ? w % 2 != 0 : w != 0;
    };
    EXPECT_TRUE(painted(1, 5));
    EXPECT_TRUE(painted(4, 1));
    EXPECT_FALSE(painted(4, 5)) << "the hole";
    EXPECT_FALSE(painted(6, 1)) << "under the area";
    EXPECT_FALSE(painted(9, 9)) << "under the area";
    EXPECT_LE(bounds_of(cut).x1, 5.0f);
  }
}

TEST(PathLessArea, AFillWhollyUnderTheAreaGoesAndOneBesideItStays) {
  Polyline square = {pt(0, 0), pt(4, 0), pt(4, 4), pt(0, 4)};
  EXPECT_TRUE(fill_less_areas({square}, {fz_make_rect(-1, -1, 5, 5)}).empty());
  EXPECT_EQ(fill_less_areas({square}, {fz_make_rect(6, 6, 9, 9)}).size(), 1u);
}

TEST(PathLessArea, LinesAreSplitAtTheAreaAndKeepTheirJoinsElsewhere) {
  Polyline corner = {pt(0, 0), pt(10, 0), pt(10, 10)};
  // The area covers x 4 to 6 of the bottom line. What stays is (0,0) to (4,0), and (6,0) through
  // the corner (10,0) to (10,10).
  auto runs = lines_less_areas({corner}, {fz_make_rect(4, -1, 6, 1)});
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].size(), 2u);
  EXPECT_FLOAT_EQ(runs[0][1].x, 4);
  ASSERT_EQ(runs[1].size(), 3u) << "the corner stays one run";
  EXPECT_FLOAT_EQ(runs[1][0].x, 6);
  EXPECT_TRUE(lines_less_areas({corner}, {fz_make_rect(-1, -1, 11, 11)}).empty());
}

TEST(PathLessArea, CurvesFlattenWithinTheTolerance) {
  Polyline points;
  // A quarter circle of radius 100 as a cubic.
  flatten_cubic(pt(100, 0), pt(100, 55.23f), pt(55.23f, 100), pt(0, 100), 0.05f, points);
  ASSERT_GT(points.size(), 8u);
  // The curve must end on its exact end point, or the next segment would not join it.
  EXPECT_FLOAT_EQ(points.back().x, 0);
  EXPECT_FLOAT_EQ(points.back().y, 100);
  // The cubic itself strays slightly from a true circle, so the limit is wider than the 0.05 asked
  // for.
  for (fz_point p : points) EXPECT_NEAR(std::hypot(p.x, p.y), 100, 0.1);
}

}  // namespace
}  // namespace oz::test
