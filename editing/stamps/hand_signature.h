// The saved hand signature written into a page rectangle as the desktop editor places it:
// a typed name as text, a drawing as one ink annotation, a photographed one as its picture.
// Each is laid out as the page is shown, so it reads upright on a turned page.
#pragma once

#include <vector>

#include "base/record.h"
#include "document/model/pdf_model.h"

namespace oz {

// The drawing area the stored points are fractions of.
inline constexpr double INK_AREA_W = 520, INK_AREA_H = 200;

// The strokes of an ink record (points as fractions of the drawing area) in page space: their
// bounding box scaled by one factor to fit the rectangle as shown, centred in it.
std::vector<std::vector<Point>> ink_strokes_in(const PageFrame& frame, Rect page_rect, const Record& ink);

// The pen width of a drawn signature in a rectangle of that shown height.
double ink_width_for(double shown_height);

// One undo step; the record's colour, else the default ink.
void place_hand_signature(PdfModel& model, int i, Rect page_rect, const Record& stored);

}  // namespace oz
