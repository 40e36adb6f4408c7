// One user action as one undo step: the one way every change of the document takes its step.
#pragma once

#include <optional>
#include <utility>

#include "document/model/pdf_model.h"
#include "base/errors.h"

namespace oz {

// What a refusal (a UserError) thrown after the snapshot does to the step. Any failure puts
// the document back as the snapshot had it; `keep` leaves the step in the undo list (an
// undo step that changes nothing), `drop` takes it out too, with the changed flag and the
// redo list as they were, as if the action had never started.
enum class OnRefusal { keep, drop };

template <class Change>
auto one_step(PdfModel& model, Change&& change, OnRefusal refusal = OnRefusal::keep) {
  std::optional<PdfModel::UndoMark> mark;
  if (refusal == OnRefusal::drop) mark = model.undo_mark();
  // Runs after a roll-back in the handlers below, so it only lets go of a step that stands.
  struct Settle {
    PdfModel& model;
    ~Settle() { model.keep_step(); }
  } settle{model};
  model.snapshot();
  auto back_to_snapshot = [&] {
    try {
      model.restore(model.undo_stack().back_state());
    } catch (...) {
      // The original error matters more; the document then stays as the failure left it.
    }
  };
  try {
    return change();
  } catch (const UserError&) {
    if (mark)
      model.roll_back(std::move(*mark));
    else
      back_to_snapshot();
    throw;
  } catch (...) {
    back_to_snapshot();
    throw;
  }
}

}  // namespace oz
