// Words out of photos, scanned pictures and scanned PDFs with Tesseract: as text files or as
// searchable PDFs (the page pictures with an invisible layer of words).
#pragma once

#include <filesystem>
#include <string>

#include "base/record.h"
#include "tools/tool_support.h"

namespace oz {

// The task's run: pictures, then PDFs. Options output (beginning "Searchable" for PDFs,
// else text), lang (default "eng"), outdir.
Paths ocr_task(const Paths& files, const Record& options, const Progress& progress);

// The pictures among the files, each to stem + ".txt" or stem + "_ocr.pdf".
Paths ocr(const Paths& files, const Record& options, const Progress& progress);

// One PDF to stem + "_text.txt" or stem + "_searchable.pdf" in `outdir`: pages that carry
// text stay as they are, the others are read by Tesseract.
std::filesystem::path ocr_pdf(const std::filesystem::path& pdf, const std::filesystem::path& tesseract,
                              const std::string& language, bool searchable, const Record& options,
                              const Progress& progress);

// The language option checked: trimmed, "eng" when empty; ToolError unless it is codes of
// letters, digits and "_" joined by "+".
std::string ocr_language(const Record& options);

}  // namespace oz
