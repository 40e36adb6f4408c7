/*
 * Checks coordinates sent by the page and converts them between display points and page space.
 * Lists are first checked for length and finite numbers, so NaN or infinity doesn't reach the
 * model.
 */
#include "editing/edit_coords.h"

#include <cmath>

#include "base/errors.h"
#include "base/text.h"

namespace oz {

double finite(const Record& value) {
  if (!value.is_number()) throw ArgError("a number was expected");
  double d = value.get<double>();
  if (!std::isfinite(d)) throw ArgError("numbers must be finite");
  return d;
}

Point point_of(const Record& list) {
  if (!list.is_array() || list.size() < 2) throw ArgError("a point needs two numbers");
  return {finite(list[0]), finite(list[1])};
}

Rect rect_of(const Record& list) {
  if (!list.is_array() || list.size() < 4) throw ArgError("a rectangle needs four numbers");
  return {finite(list[0]), finite(list[1]), finite(list[2]), finite(list[3])};
}

Point page_point(const PdfModel& model, int i, Point display) { return model.to_page(i, display.x, display.y); }

// The corners may come in any order, as in a drag up and to the left.
Rect page_rect(const PdfModel& model, int i, const Record& list) {
  Rect r = rect_of(list);
  return model.rect_to_page(i, r.x0, r.y0, r.x1, r.y1);
}

Record display_rect(const PdfModel& model, int i, Rect page) { return display_rect(model.frame(i), page); }

Record display_rect(const PageFrame& frame, Rect page) {
  Rect r = frame.rect_to_shown(page);
  return Record::array({round2(r.x0), round2(r.y0), round2(r.x1), round2(r.y1)});
}

// Subtracting the mapped origin leaves only the movement. If (0, 0) maps to (10, 20) and (5, 0) to
// (10, 25), the shift is (0, 5), as on a turned page.
Point page_shift(const PdfModel& model, int i, double dx, double dy) {
  Point moved = page_point(model, i, {dx, dy}), origin = page_point(model, i, {0, 0});
  return {moved.x - origin.x, moved.y - origin.y};
}

}  // namespace oz
