// After a blackout, neither the saved file nor the copy kept for a crash holds anything of
// what was replaced: letters, the old picture, the old form or the old drawing.
#include <gtest/gtest.h>

#include "shell/files/places.h"
#include "tests/document/raw_pdf.h"
#include "tests/editing/edit_fixture.h"

namespace oz::test {
namespace {

namespace fs = std::filesystem;

// The area is page x 100..300, y 200..400 (user y 400..600); each MARK lies under it.
std::string marked_page() {
  std::string pixels;
  for (int k = 0; k < 16; ++k) pixels += "102030";
  return raw_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Resources << /Font << /F1 4 0 R >> "
      "/XObject << /Im1 5 0 R /Fm1 6 0 R >> >> /Contents 7 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      stream("/Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
             "/Marker (PICTUREMARK) /Filter /ASCIIHexDecode",
             pixels + ">"),
      stream("/Type /XObject /Subtype /Form /BBox [0 0 600 800] /Marker (FORMMARK)",
             "0 0 1 rg 120 420 m 233.321 580 l 280 420 l f"),
      stream("", "q 100 0 0 100 150 450 cm /Im1 Do Q /Fm1 Do 0 1 0 rg 110 410 m 222.123 590 l 290 410 l f "
                 "BT /F1 12 Tf 110 560 Td (LETTERMARK) Tj ET BT /F1 12 Tf 400 700 Td (outside) Tj ET"),
  });
}

struct BlackOutKept : EditCalls {
  std::string uncompressed(const fs::path& file) {
    return checker_output({"qpdf", "--qdf", "--object-streams=disable", file.string(), "-"});
  }
};

TEST_F(BlackOutKept, NothingReplacedStaysInTheSavedFileOrTheKeptCopy) {
  auto black_out = [&] {
    open(marked_page(), "marked.pdf");
    call("annotate", Record::array({0, "redact", Record{{"rect", Record::array({100, 200, 300, 400})}}, Record::object()}));
  };
  auto holds_nothing_replaced = [&](const fs::path& file) {
    std::string bytes = uncompressed(file);
    EXPECT_NE(bytes.find("outside"), std::string::npos);
    for (const char* mark : {"LETTERMARK", "PICTUREMARK", "FORMMARK", "233.321", "222.123"})
      EXPECT_EQ(bytes.find(mark), std::string::npos) << mark << " in " << file.filename();
  };
  black_out();
  call("close_document");  // keeps the unsaved changes at once
  fs::path kept;
  for (const auto& entry : fs::directory_iterator(config_dir() / "kept"))
    if (entry.path().extension() == ".pdf" && uncompressed(entry.path()).find("outside") != std::string::npos)
      kept = entry.path();
  ASSERT_FALSE(kept.empty()) << "no kept copy of the document";
  holds_nothing_replaced(kept);

  black_out();
  holds_nothing_replaced(save_copy("marked-out.pdf"));
}

}  // namespace
}  // namespace oz::test
