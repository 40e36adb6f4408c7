// The files attached to a document, by the names they carry.
#pragma once

#include <string>
#include <vector>

#include "document/mupdf/mu_handles.h"

namespace oz {

// Every attached-file entry holding an embedded file, in the file's object order; a name
// once even when several objects name it.
std::vector<std::string> attached_file_names(pdf_document* doc);

}  // namespace oz
