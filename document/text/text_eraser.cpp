/*
 * Wraps each rectangle in a redaction area limited to letters and hands the list to redact_areas,
 * keeping annotations.
 */
#include "document/text/text_eraser.h"

#include "document/annots/removal/redact_areas.h"

namespace oz {

int erase_letters(pdf_page* page, const std::vector<Rect>& areas) {
  std::vector<RedactArea> letters_only;
  for (const Rect& r : areas) letters_only.push_back({r, true, false, std::nullopt});
  return redact_areas(page, letters_only, {.drop_annotations = false});
}

}  // namespace oz
