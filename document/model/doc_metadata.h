// The document's information dictionary: title, author, subject, keywords and the rest.
#pragma once

#include <map>
#include <string>

#include "document/model/pdf_model.h"

namespace oz {

// The keys MuPDF reads and writes: title, author, subject, keywords, creator, producer,
// creationDate, modDate.
using Metadata = std::map<std::string, std::string>;

// A copy of the values the document has (empty ones left out).
Metadata metadata(const PdfModel& model);

// One undo step; an unknown key is refused before any change.
void set_metadata(PdfModel& model, const Metadata& values);

}  // namespace oz
