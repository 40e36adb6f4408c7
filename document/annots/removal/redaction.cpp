/*
 * Builds the lists of areas for plain rectangles or selected words and runs each list through the
 * redaction engine inside a single one_step.
 */
#include "document/annots/removal/redaction.h"

#include "document/model/model_step.h"

namespace oz {

RedactTally redact(PdfModel& model, int i, Rect rect, std::optional<Rgb> fill) { return redact_rects(model, i, {rect}, fill); }

std::vector<RedactArea> rect_areas(const std::vector<Rect>& rects, std::optional<Rgb> fill) {
  std::vector<RedactArea> areas;
  for (const Rect& r : rects) areas.push_back({r, true, true, fill, true});
  return areas;
}

std::vector<RedactArea> word_areas(const std::vector<Rect>& bands, const std::vector<Rect>& boxes) {
  std::vector<RedactArea> areas;
  for (const Rect& r : bands) areas.push_back({r, true, false, std::nullopt});
  // A box has text off, so a letter of a neighbouring line that only a box meets stays in the
  // content, though the black fill covers it.
  for (const Rect& r : boxes) areas.push_back({r, false, true, BLACK, true});
  return areas;
}

RedactTally redact_rects(PdfModel& model, int i, const std::vector<Rect>& rects, std::optional<Rgb> fill) {
  std::vector<RedactArea> areas = rect_areas(rects, fill);
  RedactTally tally;
  one_step(model, [&] {
    model.release_held_page();
    tally = redact_areas(model.doc(), i, areas);
  });
  return tally;
}

RedactTally redact_words(PdfModel& model, int i, const std::vector<Rect>& bands, const std::vector<Rect>& boxes) {
  std::vector<RedactArea> areas = word_areas(bands, boxes);
  RedactTally tally;
  one_step(model, [&] {
    // Let go first, since the engine loads page i for itself and rewrites its contents and
    // annotations.
    model.release_held_page();
    tally = redact_areas(model.doc(), i, areas);
  });
  return tally;
}

}  // namespace oz
