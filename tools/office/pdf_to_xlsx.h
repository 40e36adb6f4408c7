// A workbook from a PDF's text: a sheet for each table the table finder sees, or, when it
// sees none, one sheet with the document's lines.
#pragma once

#include <filesystem>

namespace oz {

// Writes `target` or nothing. Throws on a PDF that can't be read or has a password, and a
// ToolError for one without any text (a scan). Figures in tables go in as numbers.
void pdf_to_xlsx(const std::filesystem::path& pdf, const std::filesystem::path& target);

}  // namespace oz
