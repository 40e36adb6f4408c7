/*
 * Reads a page's crop box and rotation, and converts points and rectangles between the shown page,
 * unrotated page space and PDF user space. Shown coordinates reach user space in two steps:
 * to_page undoes the rotation, then page_to_user flips y and adds the crop box's origin.
 */
#include "document/mupdf/page_frame.h"

#include <algorithm>

#include "document/mupdf/mu_context.h"

namespace oz {

int snap_rotation(int degrees) {
  int r = degrees % 360;
  if (r < 0) r += 360;
  // Rounds to the nearest quarter turn, halves upwards: 44 gives 0, 45 gives 90, and -90 has
  // become 270. 320 rounds to 360, which is returned as 0.
  r = 90 * ((r + 45) / 90);
  return r >= 360 ? 0 : r;
}

PageFrame PageFrame::of(pdf_obj* page) {
  fz_rect box{};
  int rotate = 0;
  mu_try([&](fz_context* ctx) noexcept {
    fz_rect media = pdf_to_rect(ctx, pdf_dict_get_inheritable(ctx, page, PDF_NAME(MediaBox)));
    // A missing or empty media box counts as US Letter.
    if (fz_is_empty_rect(media)) media = fz_make_rect(0, 0, 612, 792);
    fz_rect crop = pdf_to_rect(ctx, pdf_dict_get_inheritable(ctx, page, PDF_NAME(CropBox)));
    box = fz_is_empty_rect(crop) ? media : fz_intersect_rect(media, crop);
    rotate = pdf_to_int(ctx, pdf_dict_get_inheritable(ctx, page, PDF_NAME(Rotate)));
  });
  return PageFrame{Rect{box.x0, box.y0, box.x1, box.y1}, snap_rotation(rotate)};
}

// The same mapping as to_page in matrix form; the two must change together.
fz_matrix PageFrame::derotation() const {
  float w = float(width()), h = float(height());
  switch (rotation) {
    case 90: return {0, -1, 1, 0, 0, h};
    case 180: return {-1, 0, 0, -1, w, h};
    case 270: return {0, 1, -1, 0, w, 0};
    default: return fz_identity;
  }
}

// On a 612 x 792 page turned by 90, shown (0, 0) is page (0, 792), the bottom left corner;
// to_shown takes it back.
Point PageFrame::to_page(Point s) const {
  double w = width(), h = height();
  switch (rotation) {
    case 90: return {s.y, h - s.x};
    case 180: return {w - s.x, h - s.y};
    case 270: return {w - s.y, s.x};
    default: return s;
  }
}

Point PageFrame::to_shown(Point p) const {
  double w = width(), h = height();
  switch (rotation) {
    case 90: return {h - p.y, p.x};
    case 180: return {w - p.x, h - p.y};
    case 270: return {p.y, w - p.x};
    default: return p;
  }
}

namespace {

Rect bounds(Point a, Point b) {
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

}  // namespace

// A turn swaps which corner is the top left, so bounds sorts the converted corners again.
Rect PageFrame::rect_to_page(Rect s) const { return bounds(to_page({s.x0, s.y0}), to_page({s.x1, s.y1})); }

Rect PageFrame::rect_to_shown(Rect p) const { return bounds(to_shown({p.x0, p.y0}), to_shown({p.x1, p.y1})); }

Point PageFrame::page_to_user(Point p) const { return {crop.x0 + p.x, crop.y1 - p.y}; }

Rect PageFrame::rect_page_to_user(Rect p) const {
  return bounds(page_to_user({p.x0, p.y0}), page_to_user({p.x1, p.y1}));
}

}  // namespace oz
