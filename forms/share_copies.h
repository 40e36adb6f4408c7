// Copies of the open document made for sharing: final, protected and unlocked. The open
// document, its path and its changed flag are never touched.
#pragma once

#include <filesystem>
#include <string>

#include "base/args.h"
#include "base/record.h"
#include "document/mupdf/mu_handles.h"

namespace oz {
class Bridge;
}

namespace oz::forms {

// The file's name without extension and one trailing "_edited", "_final", "_protected",
// "_unlocked" or "_redacted".
std::string sharing_stem(const std::filesystem::path& file);

// Writes the document to a free name made from `wanted`, under ".tmp" and then moved into
// place; answers the name taken.
std::filesystem::path write_copy(pdf_document* doc, const std::filesystem::path& wanted, const pdf_write_options& options);

Record final_copy(Bridge& bridge, const Args& args);
Record protect_copy(Bridge& bridge, const Args& args);
Record unprotect_copy(Bridge& bridge, const Args& args);

}  // namespace oz::forms
