/*
 * Computes stamp rectangles from a drag or a click, without touching the document. Each kind of
 * stamp has its own smallest drag; anything below that is handled as a click at centre(), with a
 * default size and a shift onto the page. Boxes from a real drag are put in order but not moved
 * onto the page.
 */
#include "editing/stamps/stamp_boxes.h"

#include <algorithm>

#include "base/errors.h"

namespace oz {

// The click point wins when both are given; a drag too small to count still has a centre to use.
Point Placement::centre() const {
  if (pt) return *pt;
  if (rect) return {(rect->x0 + rect->x1) / 2, (rect->y0 + rect->y1) / 2};
  throw ArgError("a placement needs a point or a box");
}

// Widths are compared without sign, since a drag up or to the left gives negative ones.
bool Placement::dragged(double side) const {
  return rect && std::abs(rect->width()) > side && std::abs(rect->height()) > side;
}

namespace {

double kept_within(double start, double length, double room) {
  // Needed before the clamp, whose upper limit would otherwise fall below 0. Start 580 and length
  // 60 in a room of 600 give 540.
  if (length >= room) return 0;
  return std::clamp(start, 0.0, room - length);
}

Rect normalised(Rect r) { return {std::min(r.x0, r.x1), std::min(r.y0, r.y1), std::max(r.x0, r.x1), std::max(r.y0, r.y1)}; }

}  // namespace

Rect kept_on_page(Rect box, ShownPage page) {
  double x = kept_within(box.x0, box.width(), page.w), y = kept_within(box.y0, box.height(), page.h);
  return {x, y, x + box.width(), y + box.height()};
}

Rect centred_box(Point c, double w, double h) { return {c.x - w / 2, c.y - h / 2, c.x + w / 2, c.y + h / 2}; }

Rect picture_box(const Placement& at, int pixel_w, int pixel_h, ShownPage page) {
  if (at.dragged(6)) return normalised(*at.rect);
  double w = std::max(pixel_w, 1), h = std::max(pixel_h, 1);
  // The 1.0 stops small pictures from being enlarged. On a 600 x 800 page, 1000 x 500 pixels get
  // scale 0.22 and become 220 x 110.
  double scale = std::min({220 / w, 220 / h, 0.8 * page.w / w, 0.8 * page.h / h, 1.0});
  return kept_on_page(centred_box(at.centre(), w * scale, h * scale), page);
}

Rect mark_box(const Placement& at, double size, ShownPage page) {
  if (at.rect && std::abs(at.rect->width()) >= 4 && std::abs(at.rect->height()) >= 4) {
    Rect r = normalised(*at.rect);
    double side = std::min(r.width(), r.height());
    return centred_box({(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2}, side, side);
  }
  return kept_on_page(centred_box(at.centre(), size, size), page);
}

Rect signature_box(const Placement& at, bool initials, double aspect, ShownPage page) {
  if (at.rect && std::abs(at.rect->width()) >= 8 && std::abs(at.rect->height()) >= 8) return normalised(*at.rect);
  double w = initials ? 60 : 160;
  // An aspect of 4 makes a signature 160 x 40; the floor of 1e-3 prevents division by zero.
  return kept_on_page(centred_box(at.centre(), w, w / std::max(aspect, 1e-3)), page);
}

Rect copy_box(Rect source, ShownPage from, ShownPage to) {
  // From a page 600 wide to one 300 wide, x 500 becomes 250; a box 160 wide is then moved back to
  // 140 to fit.
  double x = source.x0 * to.w / from.w, y = source.y0 * to.h / from.h;
  return kept_on_page({x, y, x + source.width(), y + source.height()}, to);
}

}  // namespace oz
