// PDF bytes rewritten by qpdf with object streams and compressed streams: MuPDF's writer
// leaves every small object (outline entries, links, page dictionaries) on its own.
#pragma once

#include <string>

namespace oz {

struct CompactPdf {
  std::string bytes;
  int pages = 0;  // the pages qpdf found in the page tree it wrote
};

// Streams that already have a filter are copied as they are (MuPDF compressed them, or the
// source did); only unfiltered ones are compressed.
CompactPdf compact_pdf(const std::string& pdf);

}  // namespace oz
