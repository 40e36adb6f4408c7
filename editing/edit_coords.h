// The only conversions between display points (the page as shown, zoom 1) and page space.
#pragma once

#include "document/model/pdf_model.h"
#include "base/record.h"

namespace oz {

// A finite number from the page; anything else is refused as a malformed call.
double finite(const Record& value);
// [x, y] (further elements ignored).
Point point_of(const Record& list);
// The first four numbers of a list, as sent.
Rect rect_of(const Record& list);

// _P: a display point to page space.
Point page_point(const PdfModel& model, int i, Point display);
// _R: the first four numbers of the list as a display rectangle, to a normalised page rectangle.
Rect page_rect(const PdfModel& model, int i, const Record& list);
// _D: a page rectangle to [x0, y0, x1, y1] in display points, rounded to two decimals.
Record display_rect(const PdfModel& model, int i, Rect page);
// The same with the page's frame at hand: for many boxes of one page, one page lookup.
Record display_rect(const PageFrame& frame, Rect page);
// A drag in display points as a page-space displacement: _P(dx, dy) less _P(0, 0).
Point page_shift(const PdfModel& model, int i, double dx, double dy);

}  // namespace oz
