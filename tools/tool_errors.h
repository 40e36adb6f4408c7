// Failure kinds of the tool functions beyond ToolError, each with its own task wording.
#pragma once

#include <stdexcept>

#include "document/pictures/picture_errors.h"

namespace oz {

// A zip file that can't be read as one.
struct BadZip : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace oz
