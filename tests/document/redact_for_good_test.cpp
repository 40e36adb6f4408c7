// What a blackout leaves in the file, read back with other readers' tools.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "document/annots/removal/redact_areas.h"
#include "document/annots/removal/redaction.h"
#include "tests/document/blackout_area.h"
#include "tests/document/model_test_util.h"
#include "tests/document/raw_pdf.h"
#include "tests/support/temp_dir.h"

namespace oz::test {
namespace {

// One 600 x 800 page; the area is page x 100..300, y 200..400 (user y 400..600). Everything
// marked ...MARK lies inside it, "neighbours" and the right halves of both pictures outside.
std::string crowded_page() {
  std::string content =
      "0.9 0.9 0.9 rg 0 0 600 800 re f\n"                       // background
      "0 0 1 RG 4 w 50 500 m 550 500 l S\n"                      // a rule across the area
      "0 1 0 rg 150 450 m 200 590 l 250 450 l f\n"                // a shape inside it
      "q 100 0 0 60 250 520 cm /Im1 Do Q\n"                      // soft-masked picture, half in
      "q 100 0 0 60 250 410 cm 1 0 0 rg /Im2 Do Q\n"             // stencil, half in
      "BT /F1 12 Tf 110 560 Td (SECRETMARK) Tj ET\n"
      "BT /F1 12 Tf 320 560 Td (neighbours) Tj ET\n"
      "/Span << /ActualText (SPELTMARK) >> BDC BT 3 Tr /F1 12 Tf 110 530 Td (OCRMARK) Tj ET EMC\n";
  std::string rgb, smask;
  for (int k = 0; k < 16; ++k) rgb += "4080C0", smask += "80";
  return raw_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [8 0 R] >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Resources << /Font << /F1 4 0 R >> "
      "/XObject << /Im1 5 0 R /Im2 7 0 R >> >> /Contents 9 0 R /Annots [8 0 R 10 0 R 11 0 R] /Thumb 12 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      stream("/Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
             "/SMask 6 0 R /Filter /ASCIIHexDecode",
             rgb + ">"),
      stream("/Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 8 "
             "/Filter /ASCIIHexDecode",
             smask + ">"),
      stream("/Type /XObject /Subtype /Image /Width 8 /Height 8 /ImageMask true /BitsPerComponent 1 "
             "/Filter /ASCIIHexDecode",
             "0000000000000000>"),
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (FIELDMARK) /Rect [110 410 200 430] /P 3 0 R >>",
      stream("", content),
      "<< /Type /Annot /Subtype /Text /Rect [120 440 140 460] /Contents (NOTEMARK) /Popup 11 0 R >>",
      "<< /Type /Annot /Subtype /Popup /Parent 10 0 R /Rect [400 440 500 500] >>",
      stream("/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Name /THUMBMARK", "x"),
  });
}

// The samples of a binary netpbm file as pdfimages writes them.
std::string netpbm_samples(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t at = 0;
  for (int lines = bytes.compare(0, 2, "P4") == 0 ? 2 : 3; lines > 0 && at != std::string::npos; --lines)
    at = bytes.find('\n', at) + 1;
  return bytes.substr(at);
}

struct ForGood : ::testing::Test {
  TempDir dir{"for-good"};
  PdfModel model{put_file(dir.path(), "in.pdf", crowded_page())};

  std::filesystem::path saved() {
    auto file = dir.path() / "out.pdf";
    model.save(file);
    return file;
  }
};

TEST_F(ForGood, NothingDrawnInsideTheAreaCanBeHadBackFromTheFile) {
  RedactTally tally = redact_areas(model.doc(), 0, {RedactArea{AREA, true, true, std::nullopt, true}});
  EXPECT_EQ(tally.comments, 1);
  EXPECT_EQ(tally.form_boxes, 1);
  auto file = saved();

  std::string words = checked_tool({"pdftotext", "-bbox", file.string(), "-"});
  EXPECT_EQ(words.find("MARK"), std::string::npos) << words;
  EXPECT_NE(words.find("neighbours"), std::string::npos);

  std::string objects = checked_tool({"qpdf", "--qdf", "--object-streams=disable", file.string(), "-"});
  EXPECT_EQ(objects.find("MARK"), std::string::npos) << "letters, spellings, notes, values or the thumbnail stayed";
  EXPECT_EQ(objects.find("/Popup"), std::string::npos);

  // No path of the page has a point strictly inside the area (user space, y up).
  std::string trace = checked_tool({"mutool", "draw", "-F", "trace", "-o", "-", file.string()});
  std::regex point(R"re(<(?:moveto|lineto|curveto) x="([-0-9.]+)" y="([-0-9.]+)")re");
  int points = 0;
  for (auto m = std::sregex_iterator(trace.begin(), trace.end(), point); m != std::sregex_iterator(); ++m) {
    double x = std::stod((*m)[1]), y = std::stod((*m)[2]);
    ++points;
    EXPECT_FALSE(x > 100.01 && x < 299.99 && y > 200.01 && y < 399.99) << "a path point at " << x << ", " << y;
  }
  EXPECT_GT(points, 8) << "the background and the rule keep their outside parts";

  // The pictures' left halves lie in the area: picture, soft mask and stencil are blank there.
  checked_tool({"pdfimages", file.string(), (dir.path() / "img").string()});
  EXPECT_EQ(netpbm_samples(dir.path() / "img-000.ppm").substr(0, 12), std::string("\xff\xff\xff\xff\xff\xff\x40\x80\xc0\x40\x80\xc0", 12));
  EXPECT_EQ(netpbm_samples(dir.path() / "img-001.ppm").substr(0, 12), std::string(6, '\xff') + std::string(6, '\x80'));
  EXPECT_EQ(netpbm_samples(dir.path() / "img-002.pbm"), std::string(8, '\xf0')) << "1 bits: left half unpainted";
}

}  // namespace
}  // namespace oz::test
