// A watermark or page numbers stamped on every page, as each page is shown.
#pragma once

#include "tools/tool_options.h"

namespace oz {

// Options text ("DRAFT" when missing; only blanks draw nothing), size (60), opacity (0.15),
// outdir: grey bold text turned 45 degrees at each page's centre. "<stem>_watermarked.pdf".
Paths pdf_watermark(const Paths& files, const Record& options, const Progress& progress);

// Options format ("Page {n} of {total}"), position ("Bottom centre"; "Top ..." and
// "... left" / "... right"), size (10), outdir. "<stem>_numbered.pdf".
Paths pdf_page_numbers(const Paths& files, const Record& options, const Progress& progress);

// The label of page n of total: every "{n}" and "{total}" replaced, other braces kept.
std::string page_label(const std::string& format, int n, int total);

}  // namespace oz
