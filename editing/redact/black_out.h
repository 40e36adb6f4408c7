// The "redact" kind of annotate: what lies under the areas leaves the file for good.
#pragma once

#include <string>

#include "document/model/pdf_model.h"
#include "base/record.h"

namespace oz {

// geom: rects (display rectangles) or rect, and text (true for a word selection). Answers the
// status sentence.
std::string black_out(PdfModel& model, int page, const Record& geom);

}  // namespace oz
