#include <gtest/gtest.h>

#include "document/outline.h"
#include "document/model/pdf_model.h"
#include "tests/document/raw_pdf.h"
#include "tests/support/temp_dir.h"

namespace oz {
namespace {

// Three pages (the second turned a quarter) and an outline: a point on page 1, a child
// fitting page 2, an untitled entry, a name that points nowhere and a web link.
std::string outlined_pdf() {
  return test::raw_pdf({
      "<< /Type /Catalog /Pages 2 0 R /Outlines 6 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Rotate 90 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>",
      "<< /Type /Outlines /First 7 0 R /Last 11 0 R /Count 5 >>",
      "<< /Title (  Intro  ) /Parent 6 0 R /Next 9 0 R /First 8 0 R /Last 8 0 R /Count 1"
      " /Dest [3 0 R /XYZ 0 700 0] >>",
      "<< /Title (Turned) /Parent 7 0 R /Dest [4 0 R /XYZ 100 500 0] >>",
      "<< /Title () /Parent 6 0 R /Prev 7 0 R /Next 10 0 R /Dest [5 0 R /Fit] >>",
      "<< /Title (Web) /Parent 6 0 R /Prev 9 0 R /Next 11 0 R /A << /S /URI /URI (https://example.com/) >> >>",
      "<< /Title (Nowhere) /Parent 6 0 R /Prev 10 0 R /Dest (missing) >>",
  });
}

TEST(Outline, LevelsTitlesPagesAndPoints) {
  test::TempDir dir("outline");
  test::write_bytes(dir / "o.pdf", outlined_pdf());
  PdfModel model(dir / "o.pdf");
  auto entries = read_outline(model);
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0].title, "Intro");
  EXPECT_EQ(entries[0].level, 1);
  EXPECT_EQ(entries[0].page, 0);
  EXPECT_EQ(entries[0].y, 142.0);  // 842 - 700: from the top of the page
  EXPECT_EQ(entries[1].title, "Turned");
  EXPECT_EQ(entries[1].level, 2);
  EXPECT_EQ(entries[1].page, 1);
  ASSERT_TRUE(entries[1].y);  // shown 842 wide and 595 high
  EXPECT_EQ(*entries[1].y, 100.0);
  EXPECT_EQ(entries[2].title, "(untitled)");
  EXPECT_EQ(entries[2].page, 2);
  EXPECT_FALSE(entries[2].y);  // fitting the page names no point
  EXPECT_EQ(entries[3].title, "Web");
  EXPECT_FALSE(entries[3].page);
  EXPECT_FALSE(entries[3].y);
  EXPECT_EQ(entries[4].title, "Nowhere");
  EXPECT_FALSE(entries[4].page);
  EXPECT_FALSE(entries[4].y);
}

}  // namespace
}  // namespace oz
