// One user action as one undo step, the way the model's own page operations take theirs.
#pragma once

#include "document/pdf_model.h"

namespace oz {

// Takes the snapshot, runs the change, and rolls the document back to the snapshot when the
// change fails part-way, so a failed action leaves nothing half done.
template <class Change>
void one_step(PdfModel& model, Change&& change) {
  model.snapshot();
  try {
    change();
  } catch (...) {
    try {
      model.restore(model.undo_stack().back());
    } catch (...) {
      // The original error matters more.
    }
    throw;
  }
}

}  // namespace oz
