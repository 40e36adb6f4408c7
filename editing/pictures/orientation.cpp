/*
 * Reads from a matrix how a picture is turned and mirrored on the page, and applies that to its
 * pixels or takes it back.
 */
#include "editing/pictures/orientation.h"

#include <cmath>

namespace oz {

namespace {

// (x, y) -> (y, x): a clockwise quarter turn, then mirrored left to right.
vips::VImage transposed(const vips::VImage& image) { return image.rot(VIPS_ANGLE_D90).flip(VIPS_DIRECTION_HORIZONTAL); }

}  // namespace

Orientation orientation(fz_matrix m) {
  // The heavier diagonal decides: {0, 200, -100, 0} has 0 against 300, so it is transposed, and c
  // below 0 adds the left-right flip.
  if (std::fabs(m.a) + std::fabs(m.d) >= std::fabs(m.b) + std::fabs(m.c)) return {false, m.a < 0, m.d < 0};
  return {true, m.c < 0, m.b < 0};
}

vips::VImage orient(vips::VImage image, Orientation o) {
  if (o.transpose) image = transposed(image);
  if (o.flip_lr) image = image.flip(VIPS_DIRECTION_HORIZONTAL);
  if (o.flip_tb) image = image.flip(VIPS_DIRECTION_VERTICAL);
  return image;
}

vips::VImage unorient(vips::VImage image, Orientation o) {
  // Undoing needs the reverse order; each step is its own inverse.
  if (o.flip_tb) image = image.flip(VIPS_DIRECTION_VERTICAL);
  if (o.flip_lr) image = image.flip(VIPS_DIRECTION_HORIZONTAL);
  if (o.transpose) image = transposed(image);
  return image;
}

}  // namespace oz
