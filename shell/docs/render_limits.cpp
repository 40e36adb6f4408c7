/*
 * Lowers a zoom so that width x height x zoom squared stays within MAX_PIXELS.
 */
#include "shell/docs/render_limits.h"

#include <algorithm>
#include <cmath>

namespace oz {

double capped_zoom(double zoom, double w, double h) {
  // Sides under one point count as 1, which also keeps the division below from zero.
  double area = std::max(w, 1.0) * std::max(h, 1.0);
  // A page of 4000 x 4000 points has an area of 16e6, so the cap is sqrt(2.5), about 1.58.
  return std::min(zoom, std::sqrt(MAX_PIXELS / area));
}

}  // namespace oz
