// A final copy's pages: what the boxes and notes show becomes page content, and nothing typed
// into a box is left behind it.
#include <gtest/gtest.h>

#include <fstream>

#include "document/annots/looks/bake.h"
#include "document/mupdf/mu_pdf.h"
#include "tests/document/model_test_util.h"
#include "tests/document/raw_pdf.h"

namespace oz {
namespace {

// A form with its own font, so it draws without help from the page. /Length counts the operators
// alone, not the line break before endstream.
std::string look(const std::string& ops) {
  return "<< /Type /XObject /Subtype /Form /BBox [0 0 100 20] /Resources << /Font << /F1 << /Type /Font"
         " /Subtype /Type1 /BaseFont /Helvetica >> >> >> /Length " +
         std::to_string(ops.size()) + " >>\nstream\n" + ops + "\nendstream";
}

TEST(Bake, LooksBecomePageContentAndAnswersGo) {
  // The objects are numbered by their place in this list, starting at 1, so one put in between
  // would shift every "n 0 R" after it. The text box's value differs from what its look draws,
  // which lets the test tell the two apart. /F 4 means print and /F 2 hidden, so the square's look
  // must not reach the page.
  std::string pdf = test::raw_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [4 0 R 5 0 R 6 0 R 7 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (iban) /V (GB82WEST12345698765432) /Rect [20 200 120 220]"
      " /F 4 /AP << /N 8 0 R >> >>",
      "<< /Type /Annot /Subtype /FreeText /Rect [20 100 120 120] /F 4 /Contents (noted) /AP << /N 9 0 R >> >>",
      "<< /Type /Annot /Subtype /Link /Rect [20 50 120 60] /A << /S /URI /URI (https://example.org/kept) >> >>",
      "<< /Type /Annot /Subtype /Square /Rect [20 20 120 40] /F 2 /AP << /N 10 0 R >> >>",
      look("BT /F1 10 Tf 2 5 Td (Typed answer) Tj ET"),
      look("BT /F1 10 Tf 2 5 Td (Shown note) Tj ET"),
      look("BT /F1 10 Tf 2 5 Td (Hidden square) Tj ET"),
  });
  DocPtr doc = open_pdf_bytes(pdf);
  bake_annotations(doc.get());
  std::filesystem::path out = std::filesystem::path(::testing::TempDir()) / "baked.pdf";
  {
    // The inner block closes the stream, so the whole file is on disk before the tools read it.
    std::ofstream file(out, std::ios::binary);
    file << write_pdf_bytes(doc.get(), save_options("", ""));
  }
  std::string text = test::checked_tool({"pdftotext", "-layout", out.string(), "-"});
  EXPECT_NE(text.find("Typed answer"), std::string::npos) << text;
  EXPECT_NE(text.find("Shown note"), std::string::npos) << text;
  EXPECT_EQ(text.find("Hidden square"), std::string::npos) << text;
  // The look sits where the box was: pdftotext's box of the answer starts at x 22.
  std::string boxes = test::checked_tool({"pdftotext", "-bbox", out.string(), "-"});
  // The box starts at 20 and its text 2 further in. The look's 100 by 20 area fits the box
  // exactly, so nothing is scaled.
  EXPECT_NE(boxes.find("xMin=\"22.000000\""), std::string::npos) << boxes;

  // Streams are unpacked and object streams written out, since a plain text search would miss
  // anything still compressed.
  std::string qdf = test::checked_tool({"qpdf", "--qdf", "--object-streams=disable", out.string(), "-"});
  for (const char* gone : {"/AcroForm", "/Widget", "GB82WEST", "/FreeText", "/Square"})
    EXPECT_EQ(qdf.find(gone), std::string::npos) << gone;
  // A link has no look to draw, so it must stay an annotation to keep working.
  EXPECT_NE(qdf.find("https://example.org/kept"), std::string::npos);
  test::checked_tool({"qpdf", "--check", out.string()});
}

}  // namespace
}  // namespace oz
