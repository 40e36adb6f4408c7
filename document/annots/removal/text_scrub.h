// Removing texts for good beyond the pages: what redaction of the page content can't reach.
#pragma once

#include <string>
#include <vector>

#include "document/mupdf/mu_handles.h"

namespace oz {

// What is left holding a text after the scrub.
struct ScrubLeft {
  int attachments = 0;  // attached files whose contents hold one of the texts
};

// Takes every whole occurrence of each text (in any case, and with or without spaces, dashes,
// dots or slashes between its characters) out of every string in the file's objects (document info, bookmarks, notes, form values,
// attachment names, scripts), out of XML metadata and scripts kept as streams; boxes and notes
// whose text changed get their looks redrawn. Attached files are only looked into. A text
// shaped as a name also goes in its surname-first orders and without its middle names.
ScrubLeft scrub_texts(pdf_document* doc, const std::vector<std::string>& texts);

}  // namespace oz
