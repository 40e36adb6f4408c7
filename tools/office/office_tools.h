// Office files to PDF and PDFs back to Office files, for the tasks. Office itself never
// runs on this system, so LibreOffice does the work (and our own workbook writer for Excel).
#pragma once

#include "base/record.h"
#include "tools/tool_support.h"

namespace oz {

// The files with an Office extension, each to stem + ".pdf"; option outdir.
Paths office_to_pdf(const Paths& files, const Record& options, const Progress& progress);

// The PDFs, each to stem + ".docx", ".xlsx" or ".pptx"; options format ("Word (.docx)" by
// default, "Excel (.xlsx)", "PowerPoint (.pptx)"), outdir and detail_chars (how much of
// LibreOffice's output a FAILED line carries, 200 by default). Each is made in a fresh
// folder with a private profile, then moved to a free name: nothing there is replaced.
Paths pdf_to_office(const Paths& files, const Record& options, const Progress& progress);

}  // namespace oz
