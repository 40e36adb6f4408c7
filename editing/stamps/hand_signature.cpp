/*
 * Writes a stored signature record into a page rectangle, choosing by its "type" between text, a
 * picture and ink strokes. For ink, the stored fractions are first spread over the drawing area,
 * then fitted to the rectangle as shown, and at last mapped to page space. The pen width comes
 * from the same shown rectangle, so line and drawing follow one orientation.
 */
#include "editing/stamps/hand_signature.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "base/errors.h"
#include "base/text.h"
#include "document/annots/edits/annot_add.h"
#include "document/annots/edits/content_add.h"
#include "document/signatures/saved_signature.h"
#include "editing/stamps/signature_slots.h"

namespace oz {

namespace {

// A missing key and a value that is not a string both give "", so callers need one test for
// either.
std::string text_at(const Record& r, const char* key) {
  return r.contains(key) && r[key].is_string() ? r[key].get<std::string>() : "";
}

}  // namespace

std::vector<std::vector<Point>> ink_strokes_in(const PageFrame& frame, Rect page_rect, const Record& ink) {
  std::vector<std::vector<Point>> drawn;
  for (const Record& stroke : ink.value("strokes", Record::array())) {
    if (!stroke.is_array()) continue;
    std::vector<Point> points;
    // Malformed points are skipped one by one; a stroke left with fewer than two is dropped.
    for (const Record& p : stroke)
      if (p.is_array() && p.size() >= 2 && p[0].is_number() && p[1].is_number())
        points.push_back({p[0].get<double>() * INK_AREA_W, p[1].get<double>() * INK_AREA_H});
    if (points.size() >= 2) drawn.push_back(std::move(points));
  }
  if (drawn.empty()) return drawn;
  constexpr double kInf = std::numeric_limits<double>::infinity();
  double x0 = kInf, y0 = kInf, x1 = -kInf, y1 = -kInf;
  for (const auto& stroke : drawn)
    for (const Point& p : stroke)
      x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
  // A perfectly level or upright drawing has no height or width; 1 stands in so the scale does not
  // divide by zero.
  double bw = x1 - x0 > 0 ? x1 - x0 : 1, bh = y1 - y0 > 0 ? y1 - y0 : 1;
  Rect shown = frame.rect_to_shown(page_rect);
  // A 260 x 100 drawing in a 130 x 100 rectangle gets scale 0.5, becomes 130 x 50 and starts 25
  // below the top.
  double scale = std::min(shown.width() / bw, shown.height() / bh);
  double left = shown.x0 + (shown.width() - bw * scale) / 2, top = shown.y0 + (shown.height() - bh * scale) / 2;
  for (auto& stroke : drawn)
    for (Point& p : stroke) p = frame.to_page({left + (p.x - x0) * scale, top + (p.y - y0) * scale});
  return drawn;
}

// The floor of 1.5 holds up to a height of 60; a height of 100 gives 2.5.
double ink_width_for(double shown_height) { return std::max(1.5, shown_height / 40); }

void place_hand_signature(PdfModel& model, int i, Rect page_rect, const Record& stored) {
  std::string type = text_at(stored, "type");
  std::string colour = text_at(stored, "colour");
  Rgb ink = hex_rgb(colour.empty() ? DEFAULT_INK : colour, hex_rgb(DEFAULT_INK));
  if (type == "typed") {
    std::string font = text_at(stored, "font");
    add_typed_signature(model, i, page_rect, text_at(stored, "name"),
                        font.empty() ? std::nullopt : std::optional<std::filesystem::path>(font), ink);
  } else if (type == "image") {
    add_image_bytes(model, i, page_rect, signature_png(stored));
  } else {
    // Any type other than "typed" and "image", a missing one included, is treated as a drawing.
    PageFrame frame = model.frame(i);
    std::vector<std::vector<Point>> strokes = ink_strokes_in(frame, page_rect, stored);
    if (strokes.empty()) throw UserError("Draw your signature first.");
    add_ink(model, i, strokes, ink, ink_width_for(frame.rect_to_shown(page_rect).height()));
  }
}

}  // namespace oz
