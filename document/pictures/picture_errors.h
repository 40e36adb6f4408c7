// The failure of reading a picture file, shared by the document model and the tools.
#pragma once

#include <stdexcept>

namespace oz {

// The image library could not make a picture of the file.
struct PictureUnreadable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace oz
