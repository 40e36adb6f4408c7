// Reading and writing the PDFs of the PDF tools.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "document/mupdf/mu_handles.h"
#include "tools/tool_options.h"

namespace oz {

// The PDF opened for the tools. A missing file throws std::system_error; an unreadable one,
// or one whose pages can't all be found, FileDataError; one locked with an open password an
// error that the task words as locked.
DocPtr open_tool_pdf(const std::filesystem::path& file);
// The same for the file's bytes, already read; they must outlive the document.
DocPtr open_tool_pdf(const std::filesystem::path& file, std::string_view bytes);

// True when the document has pages and its page tree leads to every one of them.
bool has_all_pages(pdf_document* doc);

int page_count(pdf_document* doc);

// An empty document to copy pages into.
DocPtr new_pdf();

// The finished file: written through the document model's writer (unused objects dropped,
// identical ones merged, streams compressed), then with object streams. FileDataError when
// it doesn't read back with `expected_pages` pages.
std::string tool_pdf_bytes(pdf_document* doc, int expected_pages);

// The second half of tool_pdf_bytes: PDF bytes given object streams, and checked to read
// back with `expected_pages` pages.
std::string compacted_pdf(const std::string& pdf, int expected_pages);

// tool_pdf_bytes under a temporary name first.
void save_tool_pdf(pdf_document* doc, const std::filesystem::path& target, int expected_pages);

// The selected files that are PDFs (any case), in the order given.
Paths pdf_files(const Paths& files);

}  // namespace oz
