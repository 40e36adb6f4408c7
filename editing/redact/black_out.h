// The "redact" kind of annotate: what lies under the areas leaves the file for good.
#pragma once

#include <string>
#include <vector>

#include "document/annots/removal/redact_areas.h"
#include "document/annots/removal/text_scrub.h"
#include "document/model/pdf_model.h"
#include "base/record.h"

namespace oz {

// geom: rects (display rectangles) or rect, and text (true for a word selection). Answers the
// status sentence.
std::string black_out(PdfModel& model, int page, const Record& geom);

// Page-space areas blacked out whole, everything under them taken out, and the words they
// held also taken out of the file's other texts, as one undo step. Answers what still holds
// them.
ScrubLeft black_out_whole(PdfModel& model, int page, const std::vector<Rect>& areas);

// What a word selection over these page-space areas takes out, for a caller that applies it
// inside a step of its own: thin bands and black boxes, or the whole areas when any area has
// no straight letters.
std::vector<RedactArea> black_out_areas(PdfModel& model, int page, const std::vector<Rect>& areas);

}  // namespace oz
