// Reading and writing the PDFs of the PDF tools.
#pragma once

#include <filesystem>

#include "document/mupdf/mu_handles.h"
#include "tools/tool_options.h"

namespace oz {

// The PDF opened for the tools. A missing file throws std::system_error, an unreadable one
// FileDataError, one locked with an open password an error that the task words as locked.
DocPtr open_tool_pdf(const std::filesystem::path& file);

int page_count(pdf_document* doc);

// An empty document to copy pages into.
DocPtr new_pdf();

// Written through the document model's writer (unused objects dropped, identical ones
// merged, streams compressed), under a temporary name first.
void save_tool_pdf(pdf_document* doc, const std::filesystem::path& target);

// The selected files that are PDFs (any case), in the order given.
Paths pdf_files(const Paths& files);

}  // namespace oz
