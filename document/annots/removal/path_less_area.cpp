/*
 * Takes rectangles out of flattened paths, with one method for fills and another for lines. Fills
 * are closed polygons, clipped to each of the rectangles that surround the area; lines are cut
 * segment by segment and the surviving pieces strung together again. Areas are handled one after
 * another, each working on what the one before left. Curves have to be turned into points first,
 * which flatten_cubic does.
 */
#include "document/annots/removal/path_less_area.h"

#include <algorithm>
#include <cmath>

#include "document/annots/removal/rect_overlap.h"

namespace oz {

namespace {

// One side of a rectangle as a half-plane: axis 0 is x, 1 is y; keep >= limit or <= limit.
struct HalfPlane {
  int axis;
  float limit;
  bool keep_above;
  float at(fz_point p) const { return axis == 0 ? p.x : p.y; }
  bool inside(fz_point p) const { return keep_above ? at(p) >= limit : at(p) <= limit; }
  // Needs a and b on different sides of the limit, which also keeps the divisor from being zero.
  // The coordinate on the axis is then set to the limit itself, so rounding cannot leave the point
  // past the edge.
  fz_point cross(fz_point a, fz_point b) const {
    float t = (limit - at(a)) / (at(b) - at(a));
    fz_point p = fz_make_point(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t);
    (axis == 0 ? p.x : p.y) = limit;
    return p;
  }
};

// Sutherland-Hodgman against one half-plane, the polygon taken as closed.
Polyline clip_polygon(const Polyline& in, const HalfPlane& side) {
  Polyline out;
  for (size_t k = 0; k < in.size(); ++k) {
    // For k = 0 the previous point is the last one, which closes the polygon.
    fz_point a = in[(k + in.size() - 1) % in.size()], b = in[k];
    bool a_in = side.inside(a), b_in = side.inside(b);
    if (b_in) {
      if (!a_in) out.push_back(side.cross(a, b));
      out.push_back(b);
    } else if (a_in) {
      out.push_back(side.cross(a, b));
    }
  }
  return out;
}

Polyline clip_to_rect(Polyline p, fz_rect r) {
  const HalfPlane sides[4] = {{0, r.x0, true}, {0, r.x1, false}, {1, r.y0, true}, {1, r.y1, false}};
  for (const HalfPlane& side : sides) {
    if (p.size() < 3) return {};
    p = clip_polygon(p, side);
  }
  return p.size() < 3 ? Polyline{} : p;
}

// Bounds less the area, as up to four disjoint rectangles.
std::vector<fz_rect> outside(fz_rect bounds, fz_rect area) {
  std::vector<fz_rect> pieces;
  auto add = [&](float x0, float y0, float x1, float y1) {
    if (x0 < x1 && y0 < y1) pieces.push_back(fz_make_rect(x0, y0, x1, y1));
  };
  // The strips below and above the area take the full width, so the side pieces span only the
  // shared heights and nothing overlaps. With bounds 0..10 both ways and an area 4..6 both ways,
  // the sides are x 0..4 and 6..10 at y 4..6.
  float y0 = std::max(bounds.y0, area.y0), y1 = std::min(bounds.y1, area.y1);
  add(bounds.x0, bounds.y0, bounds.x1, area.y0);
  add(bounds.x0, area.y1, bounds.x1, bounds.y1);
  add(bounds.x0, y0, area.x0, y1);
  add(area.x1, y0, bounds.x1, y1);
  return pieces;
}

// The parts of segment a-b outside the rectangle, as pairs of points.
void segment_less(fz_point a, fz_point b, fz_rect r, std::vector<fz_point>& kept) {
  // Liang-Barsky: t0..t1 becomes the share of a-b inside the rectangle. From (0,0) to (10,0)
  // against x 4..6, y -1..1 it ends as 0.4..0.6, keeping x 0..4 and 6..10.
  float t0 = 0, t1 = 1, dx = b.x - a.x, dy = b.y - a.y;
  const float p[4] = {-dx, dx, -dy, dy}, q[4] = {a.x - r.x0, r.x1 - a.x, a.y - r.y0, r.y1 - a.y};
  for (int k = 0; k < 4; ++k) {
    if (p[k] == 0) {
      if (q[k] < 0) t0 = 2;  // parallel and outside: misses
      continue;
    }
    float t = q[k] / p[k];
    if (p[k] < 0) t0 = std::max(t0, t);
    else t1 = std::min(t1, t);
  }
  // An empty range means a miss or a mere touch at a corner, and the segment stays whole. One
  // fully inside keeps 0..1 and adds nothing.
  if (t0 >= t1) {
    kept.insert(kept.end(), {a, b});
    return;
  }
  if (t0 > 0) kept.insert(kept.end(), {a, fz_make_point(a.x + dx * t0, a.y + dy * t0)});
  if (t1 < 1) kept.insert(kept.end(), {fz_make_point(a.x + dx * t1, a.y + dy * t1), b});
}

bool same(fz_point a, fz_point b) { return a.x == b.x && a.y == b.y; }

}  // namespace

fz_rect bounds_of(const std::vector<Polyline>& lines) {
  fz_rect r = fz_empty_rect;
  for (const Polyline& line : lines)
    for (fz_point p : line) r = fz_include_point_in_rect(r, p);
  return r;
}

std::vector<Polyline> fill_less_areas(std::vector<Polyline> polygons, const std::vector<fz_rect>& areas) {
  for (fz_rect area : areas) {
    fz_rect bounds = bounds_of(polygons);
    if (!meets(bounds, area)) continue;
    std::vector<Polyline> next;
    for (fz_rect piece : outside(bounds, area))
      for (const Polyline& polygon : polygons) {
        Polyline kept = clip_to_rect(polygon, piece);
        if (!kept.empty()) next.push_back(std::move(kept));
      }
    polygons.swap(next);
  }
  return polygons;
}

std::vector<Polyline> lines_less_areas(std::vector<Polyline> lines, const std::vector<fz_rect>& areas) {
  std::vector<fz_point> pairs, kept;
  for (fz_rect area : areas) {
    std::vector<Polyline> next;
    for (const Polyline& line : lines) {
      pairs.clear();
      for (size_t k = 0; k + 1 < line.size(); ++k) segment_less(line[k], line[k + 1], area, pairs);
      // Pieces that still meet end to end stay one run, so their joins stay as drawn.
      for (size_t k = 0; k + 1 < pairs.size(); k += 2) {
        // Exact comparison works because uncut neighbours carry the same vertex unchanged. The k
        // == 0 test starts a new run for each line, so separate lines that happen to touch are not
        // joined.
        if (next.empty() || k == 0 || !same(next.back().back(), pairs[k])) next.push_back({pairs[k]});
        next.back().push_back(pairs[k + 1]);
      }
    }
    lines.swap(next);
  }
  return lines;
}

void flatten_cubic(fz_point p0, fz_point p1, fz_point p2, fz_point p3, float tolerance, Polyline& out) {
  // Wang's bound on the number of straight pieces for the tolerance.
  float ddx = std::max(std::abs(p0.x - 2 * p1.x + p2.x), std::abs(p1.x - 2 * p2.x + p3.x));
  float ddy = std::max(std::abs(p0.y - 2 * p1.y + p2.y), std::abs(p1.y - 2 * p2.y + p3.y));
  float pieces = std::ceil(std::sqrt(0.75f * std::hypot(ddx, ddy) / tolerance));
  // Evenly spaced control points on a straight line give 0 pieces, yet p3 must still be added,
  // hence at least 1. At the cap of 256 the tolerance no longer decides the count.
  int n = std::clamp(int(pieces), 1, 256);
  for (int k = 1; k <= n; ++k) {
    float t = float(k) / float(n), u = 1 - t;
    float a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    out.push_back(fz_make_point(a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y));
  }
}

}  // namespace oz
