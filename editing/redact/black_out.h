// The "redact" kind of annotate: what lies under the areas leaves the file for good.
#pragma once

#include <string>
#include <vector>

#include "document/annots/redact_areas.h"
#include "document/model/pdf_model.h"
#include "base/record.h"

namespace oz {

// geom: rects (display rectangles) or rect, and text (true for a word selection). Answers the
// status sentence.
std::string black_out(PdfModel& model, int page, const Record& geom);

// What a word selection over these page-space areas takes out, for a caller that applies it
// inside a step of its own: thin bands and black boxes, or the whole areas when any area has
// no straight letters.
std::vector<RedactArea> black_out_areas(PdfModel& model, int page, const std::vector<Rect>& areas);

}  // namespace oz
