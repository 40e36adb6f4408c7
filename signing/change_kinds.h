// What changed in a PDF after a signed revision, as one level: "NONE", "LTA_UPDATES",
// "FORM_FILLING", "ANNOTATIONS" or "OTHER".
#pragma once

#include <mupdf/pdf.h>

#include <string>

namespace oz {

// `signed_revision` is the file cut after the signed range, `now` the whole file.
std::string changes_since(pdf_document* signed_revision, pdf_document* now);

}  // namespace oz
