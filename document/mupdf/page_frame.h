// The one conversion between the page as shown (rotation applied, MuPDF's own space for
// annotations, links and text) and unrotated page space (origin at the crop box's top left).
#pragma once

#include <mupdf/pdf.h>

namespace oz {

struct Point {
  double x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

struct Rect {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool operator==(const Rect&) const = default;
  double width() const { return x1 - x0; }
  double height() const { return y1 - y0; }
};

// MuPDF's snapping of /Rotate to 0, 90, 180 or 270.
int snap_rotation(int degrees);

struct PageFrame {
  Rect crop;     // the crop box (cut to the media box) in PDF user space, y upwards
  int rotation;  // 0, 90, 180 or 270

  // Reads the page's inherited boxes and rotation the way MuPDF does.
  static PageFrame of(pdf_obj* page);

  double width() const { return crop.width(); }
  double height() const { return crop.height(); }

  Point to_page(Point shown) const;
  Point to_shown(Point page) const;
  // Normalised rectangles of the converted corners.
  Rect rect_to_page(Rect shown) const;
  Rect rect_to_shown(Rect page) const;

  // Page space to PDF user space and back (no rotation involved).
  Point page_to_user(Point page) const;
  Rect rect_page_to_user(Rect page) const;

  // The matrix that takes MuPDF's device space (the page as shown) to unrotated page space,
  // for running page contents straight into page space.
  fz_matrix derotation() const;
};

}  // namespace oz
