// What a shared copy must not carry unseen, written by hand and read back in qpdf's QDF form.
#include <gtest/gtest.h>

#include "document/annots/removal/share_scrub.h"
#include "document/mupdf/mu_pdf.h"
#include "tests/document/raw_pdf.h"
#include "tests/document/model_test_util.h"

#include <fstream>

namespace oz {
namespace {

TEST(ShareScrub, FilesScriptsAndThumbnailsGoLinksStay) {
  // The strings become objects 1 to 10 in the order given, and the references count on that: 7 is
  // the file specification shared by the name tree and the attachment annotation, 8 the named
  // script, 9 the thumbnail. An object put in the middle shifts the numbers after it.
  std::string pdf = test::raw_pdf({
      "<< /Type /Catalog /Pages 2 0 R /OpenAction << /S /JavaScript /JS (app.alert\\(1\\)) >>"
      " /AA << /WC << /S /JavaScript /JS (closing) >> >>"
      " /Names << /EmbeddedFiles << /Names [(a.txt) 7 0 R] >> /JavaScript << /Names [(js) 8 0 R] >> >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Thumb 9 0 R /AA << /O << /S /JavaScript /JS (pageopen) >> >>"
      " /Annots [4 0 R 5 0 R 6 0 R] >>",
      "<< /Type /Annot /Subtype /FileAttachment /Rect [10 10 20 20] /FS 7 0 R >>",
      "<< /Type /Annot /Subtype /Link /Rect [30 30 60 40] /A << /S /JavaScript /JS (clicked) >> >>",
      "<< /Type /Annot /Subtype /Link /Rect [30 50 60 60] /A << /S /URI /URI (https://example.org/kept) >> >>",
      "<< /Type /Filespec /F (a.txt) /EF << /F 10 0 R >> >>",
      "<< /S /JavaScript /JS (named) >>",
      "<< /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Length 1 >>\nstream\n\x7f\nendstream",
      "<< /Type /EmbeddedFile /Length 12 >>\nstream\nsecret words\nendstream",
  });
  DocPtr doc = open_pdf_bytes(pdf);
  scrub_for_sharing(doc.get());
  std::filesystem::path out = std::filesystem::path(::testing::TempDir()) / "scrubbed.pdf";
  {
    // The inner block closes the stream, so the bytes are all on disk before qpdf opens the file.
    std::ofstream file(out, std::ios::binary);
    file << write_pdf_bytes(doc.get(), save_options("", ""));
  }
  // Without the expanded form, a leftover could sit in a compressed stream, where the plain text
  // searches below would miss it and pass.
  std::string qdf = test::checked_tool({"qpdf", "--qdf", "--object-streams=disable", out.string(), "-"});
  // Substrings are matched, so "/EmbeddedFile" also catches the /EmbeddedFiles key of the name
  // tree.
  for (const char* gone : {"/JavaScript", "/EmbeddedFile", "/FileAttachment", "/Thumb", "/AA", "/OpenAction",
                           "secret words", "clicked", "pageopen"})
    EXPECT_EQ(qdf.find(gone), std::string::npos) << gone;
  EXPECT_NE(qdf.find("https://example.org/kept"), std::string::npos);
  EXPECT_NE(qdf.find("/Link"), std::string::npos);
}

// With no /Names in the catalog and a null in place of an annotation, the scrub has to step over
// both instead of taking them for dictionaries.
TEST(ShareScrub, ADocumentWithoutNamesOrAnnotationsScrubsToItself) {
  DocPtr plain = open_pdf_bytes(test::raw_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 20 20] /Annots [null] >>"}));
  EXPECT_NO_THROW(scrub_for_sharing(plain.get()));
}

}  // namespace
}  // namespace oz
