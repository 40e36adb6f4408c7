// Plane geometry for cutting drawings: flattened paths less axis-aligned rectangles.
#pragma once

#include <mupdf/fitz.h>

#include <vector>

namespace oz {

using Polyline = std::vector<fz_point>;

// Closed polygons (filled by either rule) less the areas. Each polygon is clipped to the
// parts of its bounds outside an area; clipping to a convex piece keeps every winding number
// inside it, so the pieces filled together by the same rule paint the path less the areas.
std::vector<Polyline> fill_less_areas(std::vector<Polyline> polygons, const std::vector<fz_rect>& areas);

// Open polylines less the areas: the runs that stay, each of two points or more.
std::vector<Polyline> lines_less_areas(std::vector<Polyline> lines, const std::vector<fz_rect>& areas);

// Points of the cubic Bezier from p0 (excluded) to p3 (included), within `tolerance` of it.
void flatten_cubic(fz_point p0, fz_point p1, fz_point p2, fz_point p3, float tolerance, Polyline& out);

fz_rect bounds_of(const std::vector<Polyline>& lines);

}  // namespace oz
