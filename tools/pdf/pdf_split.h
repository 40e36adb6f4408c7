// Taking pages out of PDFs: every page to its own file, or chosen pages into one.
#pragma once

#include "tools/tool_options.h"

namespace oz {

// Options mode ("Every page to its own file", anything else for chosen pages), ranges,
// outdir. Every page: "<stem>_p001.pdf" ... into outdir, else into a free "<stem>_pages"
// folder beside the PDF. Chosen pages: "<stem>_extract.pdf".
Paths pdf_split(const Paths& files, const Record& options, const Progress& progress);

// The "Take pages out of a PDF" run: every page into a free "<stem>_pages" folder of
// outdir, or the chosen pages checked against each PDF's page count first.
Paths split_task(const Paths& files, const Record& options, const Progress& progress);

}  // namespace oz
