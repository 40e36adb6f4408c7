// Making PDFs smaller: every picture that can shrink re-encoded as JPEG and shrunk, then the
// file rewritten with identical objects merged and unused ones dropped.
#pragma once

#include <string>

#include "tools/tool_options.h"

namespace oz {

struct Strength {
  int quality;
  int max_px;
};

// "How small": "Balanced (recommended)" 60 / 1600, "Smallest file" 40 / 1200, "Better
// quality" 80 / 2200; any other label counts as balanced.
Strength strength_of(const std::string& label);

// Options quality (60), max_px (1600), outdir. "<stem>_small.pdf"; when that comes out no
// smaller than the source, it holds the source's own bytes. Stencil masks, colour-key-masked
// and one-bit pictures, and JPEGs already within size and quality stay as they are (see
// may_shrink); a picture's soft mask or mask image is kept and only its colour re-encoded.
Paths pdf_compress(const Paths& files, const Record& options, const Progress& progress);

// The "Make smaller for email" run: the strength option for the PDFs (pdf_compress) and the
// pictures (image_compress); the PDFs' results first.
Paths smaller_task(const Paths& files, const Record& options, const Progress& progress);

}  // namespace oz
