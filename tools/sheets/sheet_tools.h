// Workbooks to CSV files and CSV files to workbooks, for the tasks.
#pragma once

#include "base/record.h"
#include "tools/tool_support.h"

namespace oz {

// Each .xlsx or .xlsm workbook to one CSV per sheet (the values formulas last showed);
// option outdir.
Paths excel_to_csv(const Paths& files, const Record& options, const Progress& progress);

// The .csv and .tsv files to workbooks: one for all when options combine is true, 1 or "1"
// (named by option name, else "combined"), else one each; option outdir.
Paths csv_to_excel(const Paths& files, const Record& options, const Progress& progress);

}  // namespace oz
