// Failure kinds of the tool functions beyond ToolError, each with its own task wording.
#pragma once

#include <stdexcept>

namespace oz {

// The image library could not make a picture of the file.
struct PictureUnreadable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A zip file that can't be read as one.
struct BadZip : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace oz
