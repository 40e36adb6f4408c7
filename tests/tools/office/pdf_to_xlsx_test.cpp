// PDF to Excel: each sheet holds its printed table from the heading to the last row, without
// the text around it.
#include <gtest/gtest.h>

#include "tests/document/tables/producer_pdfs.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/convert_fixtures.h"
#include "tests/tools/outdir_option.h"
#include "tests/tools/tool_fixtures.h"
#include "tools/finders.h"
#include "tools/office/office_tools.h"

namespace oz {
namespace {

namespace fs = std::filesystem;

// Turns an HTML page holding a paragraph, a table and a closing line into a PDF, converts that to
// a workbook and reads the sheet back as CSV. The rows come from one helper, so the ruled and the
// borderless page differ only in the border attribute. A line of the surrounding text taken into
// the sheet, or a lost row, changes the CSV and fails the exact comparison.
std::string rows_html(bool borders) {
  return std::string("<table border=") + (borders ? "1" : "0") + " cellpadding=4>" +
         "<tr><td>Date</td><td>Visit</td><td>Hours</td><td>Cost</td></tr>"
         "<tr><td>03/02/2026</td><td>Planning meeting</td><td align=right>1.5</td><td align=right>90.00</td></tr>"
         "<tr><td>04/02/2026</td><td>Site survey</td><td align=right>3.0</td><td align=right>180.00</td></tr>"
         "<tr><td>06/02/2026</td><td>Drawings</td><td align=right>6.5</td><td align=right>390.00</td></tr>"
         "<tr><td>09/02/2026</td><td>Fitting</td><td align=right>8.0</td><td align=right>480.00</td></tr></table>";
}

TEST(PdfToExcel, SheetsStartAtTheHeadingAndEndAtTheLastRow) {
  if (!find_soffice()) GTEST_SKIP() << "LibreOffice is not installed";
  // Repeats the cells of rows_html row by row, so the two must be changed together. No cell holds
  // a comma, so the CSV needs no quotes.
  const char* expected = "Date,Visit,Hours,Cost\n03/02/2026,Planning meeting,1.5,90.00\n04/02/2026,Site survey,3.0,180.00\n"
                         "06/02/2026,Drawings,6.5,390.00\n09/02/2026,Fitting,8.0,480.00\n";
  for (bool borders : {false, true}) {
    SCOPED_TRACE(borders ? "ruled" : "without borders");
    test::TempDir dir("sheet_start");
    fs::path pdf = dir / "visits.pdf";
    // The closing line also contains the word Date, the first cell of the table's heading.
    fs::copy_file(test::writer_pdf("<html><body><p>Work done at 14 Mill Lane for Mrs Okafor, as agreed on the telephone "
                                   "in January, charged by the hour as below.</p>" +
                                   rows_html(borders) +
                                   "<p>Received in good order by: ____________________ Date: ____________</p></body></html>"),
                  pdf);
    Record options = test::outdir(dir / "out");
    options["format"] = "Excel (.xlsx)";
    Paths made = pdf_to_office({pdf}, options, [](const std::string&) {});
    ASSERT_EQ(made.size(), 1u);
    // The sheet is picked by its name, so one not called Table 1 fails here too.
    EXPECT_EQ(test::output_of({"/usr/bin/xlsx2csv", "-n", "Table 1", made[0].string()}), expected);
  }
}

}  // namespace
}  // namespace oz
