// How large a page picture may be.
#pragma once

namespace oz {

inline constexpr double MIN_ZOOM = 0.05;
inline constexpr double MAX_ZOOM = 8.0;
// A picture of at most this many pixels, so a large zoom on a poster-sized page can't exhaust memory.
inline constexpr double MAX_PIXELS = 40e6;

// The zoom (pixels per point) lowered, when needed, so a page of w x h points stays within MAX_PIXELS.
double capped_zoom(double zoom, double w, double h);

}  // namespace oz
