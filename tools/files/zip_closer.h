// Closing a libzip archive held in a unique_ptr: anything not yet written is dropped.
#pragma once

#include <zip.h>

namespace oz {

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};

}  // namespace oz
