// Where a stamp goes, in display points (the page as shown, zoom 1): from a click or a
// dragged box, kept on the page when it was placed by a click.
#pragma once

#include <optional>

#include "document/mupdf/page_frame.h"

namespace oz {

struct ShownPage {
  double w, h;
};

// What the page sent: a dragged box and/or the click point.
struct Placement {
  std::optional<Rect> rect;
  std::optional<Point> pt;
  // The click point, else the centre of the box; neither: a malformed call.
  Point centre() const;
  // A dragged box whose sides both exceed `side`.
  bool dragged(double side) const;
};

// The box moved (not resized) so that it lies on the page; one larger than the page keeps
// its top left corner at the page's.
Rect kept_on_page(Rect box, ShownPage page);

Rect centred_box(Point centre, double w, double h);

// A picture of w x h pixels: a drag of more than 6 points is its box; a click gives its
// pixel size as points, at most 220 either way, 0.8 of the page and one point a pixel.
Rect picture_box(const Placement& at, int pixel_w, int pixel_h, ShownPage page);

// A mark: a drag of 4 points or more gives a square of its shorter side in its centre; a
// click a square of `size` points.
Rect mark_box(const Placement& at, double size, ShownPage page);

// A signature (160 points wide) or initials (60), as high as the width over the aspect; a
// drag of 8 points or more is the box itself.
Rect signature_box(const Placement& at, bool initials, double aspect, ShownPage page);

// Where a copy of the box goes on a page of another size: its top left corner scaled with
// the page, its size kept, kept on the page.
Rect copy_box(Rect source, ShownPage from, ShownPage to);

}  // namespace oz
