// PDF bytes rewritten by qpdf with object streams and a compressed cross-reference stream:
// MuPDF 1.21's writer leaves every small object (outline entries, links, page dictionaries,
// fonts' widths) on its own, which makes a pdfTeX manual written whole nearly three times
// the size of the file it came from.
#pragma once

#include <string>

namespace oz {

struct CompactPdf {
  std::string bytes;
  int pages = 0;  // the pages qpdf found in the page tree it wrote
};

// Streams that already have a filter are copied as they are (MuPDF compressed them, or the
// source did); only unfiltered ones are compressed. An encrypted PDF is read with `password`
// and written with the same encryption: the same passwords, permissions and key.
CompactPdf compact_pdf(const std::string& pdf, const std::string& password = "");

}  // namespace oz
