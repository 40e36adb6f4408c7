// Merging duplicate objects in time that grows with the document. MuPDF's garbage
// collection level 3 compares every pair of objects, which takes minutes on a manual of
// 100,000 objects; this finds the same duplicates through a hash of each object.
#pragma once

#include <mupdf/pdf.h>

namespace oz {

// Every reference to an object reachable from the trailer that equals a lower-numbered
// reachable object (as MuPDF compares them: references by number, dictionaries in key
// order) is pointed at that lower one, so that a write with garbage collection drops the
// duplicates. Streams take part only with `streams` (their dictionaries and raw bytes
// equal), as at level 4. One pass, as MuPDF's. Unlike MuPDF, pages and annotations are
// never merged: a page tree naming one page twice is broken. Answers how many objects were
// merged away.
int merge_duplicate_objects(pdf_document* doc, bool streams);

}  // namespace oz
