// Where a page's own pictures go on its translated page: a letterhead's logo at the top, the
// others after the words, on their side of the page and at their size.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "document/mupdf/page_frame.h"

namespace oz::translate {

inline constexpr double CONTENT_W = 459;   // the widest picture: the frame less 24 points
inline constexpr double CONTENT_H = 700;   // the highest, so that one always fits a page
inline constexpr size_t MOST_PICTURES = 8;

struct PicturePlace {
  Rect rect;           // on the document's page, points from its top left, 2 decimals
  std::string where;   // "top" or "end"
  std::string align;   // "left", "center" or "right"
  double width = 0, height = 0;  // as laid out, 1 decimal
  std::string png, src;          // once rendered
};

// The places of the pictures (rectangles as MuPDF reports them), given the top of the page's
// words (none when it has none).
std::vector<PicturePlace> picture_places(double page_w, double page_h, std::optional<double> words_top,
                                         std::vector<Rect> rects);

}  // namespace oz::translate
