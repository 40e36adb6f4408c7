// Joining PDFs, and copying chosen pages into a new PDF.
#pragma once

#include <vector>

#include "document/mupdf/mu_handles.h"
#include "tools/tool_options.h"

namespace oz {

// Appends src's pages (zero-based, in that order, repeats kept) to dst with their
// annotations and form fields; the fields stay fillable (the form's default resources come
// along).
void append_pages(pdf_document* dst, pdf_document* src, const std::vector<int>& pages);

// Options name (the stem, "merged" by default), outdir. At least two PDFs, appended whole
// in the order given; each file's bookmarks under an entry of its name, its internal links
// working, and fields of the same name in different files told apart.
Paths pdf_merge(const Paths& files, const Record& options, const Progress& progress);

}  // namespace oz
