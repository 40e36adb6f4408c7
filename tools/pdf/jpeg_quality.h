// The quality a JPEG was saved with, read from its luminance quantisation table.
#pragma once

#include <string_view>

namespace oz {

// The libjpeg quality (1..100) whose scaled standard table is nearest to the JPEG's first
// table; 0 when the bytes hold no quantisation table before the picture data.
int jpeg_quality(std::string_view jpeg);

}  // namespace oz
