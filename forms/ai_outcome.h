// What asking the AI gave a forms call: whether it answered, and a note for the page when not.
#pragma once

#include "base/record.h"

namespace oz::forms {

struct AiOutcome {
  bool used = false;
  Record note;
};

}  // namespace oz::forms
