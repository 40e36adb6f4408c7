/*
 * Puts a page's picture rectangles in reading order, drops the unsuitable ones and gives each of
 * the others a size, a side and a place before or after the words.
 */
#include "translate/pdf/picture_places.h"

#include <algorithm>
#include <cmath>

#include "base/text.h"

namespace oz::translate {

namespace {

constexpr double SHORT_SIDE = 12, SMALL_AREA = 400, MIDDLE_SHARE = 0.12, WORDS_SLACK = 2;

double round1(double v) { return round_to(v, 1); }

}  // namespace

std::vector<PicturePlace> picture_places(double page_w, double page_h, std::optional<double> words_top,
                                         std::vector<Rect> rects) {
  std::stable_sort(rects.begin(), rects.end(), [](const Rect& a, const Rect& b) {
    // Rounding lets pictures in one row sort left to right despite tiny differences: tops of 99.98
    // and 100.02 both count as 100.0.
    double at = round1(a.y0), bt = round1(b.y0);
    if (at != bt) return at < bt;
    return round1(a.x0) < round1(b.x0);
  });
  std::vector<PicturePlace> places;
  double page_area = page_w * page_h;
  for (const Rect& r : rects) {
    if (places.size() == MOST_PICTURES) break;
    double w = r.width(), h = r.height();
    // A 15 by 20 picture goes for its area of 300, and one covering half the page or more goes
    // too.
    if (std::min(w, h) < SHORT_SIDE || w * h < SMALL_AREA || w * h >= page_area / 2) continue;
    // The height too is kept within a page, or a tall picture would never be placed.
    double scale = std::min({1.0, CONTENT_W / w, CONTENT_H / h});
    double centre = (r.x0 + r.x1) / 2;
    PicturePlace place;
    place.rect = {round2(r.x0), round2(r.y0), round2(r.x1), round2(r.y1)};
    // On a page 595 points wide, a centre within 71.4 points of the middle counts as centred; so
    // does any picture that had to be shrunk.
    if (scale < 1 || std::fabs(centre - page_w / 2) < MIDDLE_SHARE * page_w) place.align = "center";
    else place.align = centre < page_w / 2 ? "left" : "right";
    place.where = !words_top || r.y1 <= *words_top + WORDS_SLACK ? "top" : "end";
    place.width = round1(w * scale);
    place.height = round1(h * scale);
    places.push_back(std::move(place));
  }
  return places;
}

}  // namespace oz::translate
