// Changing the format and size of pictures, and photos made small for e-mail.
#pragma once

#include "tools/tool_options.h"

namespace oz {

// Options format (JPG, PNG, WEBP, TIFF or BMP, any case; JPG by default), max_px (longest
// side, 0 keeps it), quality (JPEG and WEBP, 85 by default, held to 1..95), outdir. Only the
// first frame of an animated or multi-page picture is written.
Paths image_convert(const Paths& files, const Record& options, const Progress& progress);

// image_convert to JPG with the options' quality and max_px.
Paths image_compress(const Paths& files, const Record& options, const Progress& progress);

}  // namespace oz
