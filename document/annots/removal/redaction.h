// Redaction as the model's undo steps, on the engine of redact_areas.h.
#pragma once

#include <vector>

#include "document/model/pdf_model.h"
#include "document/annots/removal/redact_areas.h"

namespace oz {

inline constexpr Rgb BLACK = {0, 0, 0};

// Text, drawings, annotations and form boxes under the area go, pictures lose the covered
// pixels, the area is filled.
RedactTally redact(PdfModel& model, int i, Rect rect, std::optional<Rgb> fill = BLACK);
// The same for several areas in one application and one undo step.
RedactTally redact_rects(PdfModel& model, int i, const std::vector<Rect>& rects, std::optional<Rgb> fill = BLACK);
// Selected words: letters go under the thin bands only (the lines around keep theirs), and
// pictures lose their pixels and drawings are cut under the black boxes, which are painted.
RedactTally redact_words(PdfModel& model, int i, const std::vector<Rect>& bands, const std::vector<Rect>& boxes);

// The areas the two above apply.
std::vector<RedactArea> rect_areas(const std::vector<Rect>& rects, std::optional<Rgb> fill = BLACK);
std::vector<RedactArea> word_areas(const std::vector<Rect>& bands, const std::vector<Rect>& boxes);

}  // namespace oz
