// The stamp kinds of the editor's tools: signatures and initials, pictures and marks, each
// one Stamp annotation added as one undo step, and copies of a stamp on every other page.
#pragma once

#include <string>

#include "base/record.h"
#include "document/model/pdf_model.h"
#include "editing/stamps/stamp_boxes.h"
#include "editing/tool_style.h"

namespace oz {

class Bridge;

// The PNG turned against the page's rotation, stamped in the page-space box with the
// product name as author and the subject given; answers the stamp's xref.
int add_page_stamp(PdfModel& model, int i, Rect page_box, const std::string& png, const std::string& subject);

// What the page sent as the place: its "rect" and "pt", in display points.
Placement placement_of(const Record& geom);
ShownPage shown_page(const PdfModel& model, int i);

struct Stamped {
  int xref;
  std::string status;
};
Stamped place_signature(PdfModel& model, int i, const Record& geom);
Stamped place_picture(PdfModel& model, int i, const Record& geom);
Stamped place_mark(PdfModel& model, int i, const Record& geom, const ToolStyle& style);

}  // namespace oz
