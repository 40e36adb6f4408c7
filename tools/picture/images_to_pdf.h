// Pictures put into one PDF, a page per picture.
#pragma once

#include "tools/tool_options.h"

namespace oz {

// Pixels per inch of the pages: a page is the picture's pixel size at this density.
constexpr double kPictureDensity = 150;

// Options name (the stem, "images" by default), outdir. Each picture is stored as JPEG on
// a page of its size, transparent parts laid on white.
Paths images_to_pdf(const Paths& files, const Record& options, const Progress& progress);

}  // namespace oz
