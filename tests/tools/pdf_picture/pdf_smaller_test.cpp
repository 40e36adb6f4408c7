// Which pictures "Make smaller" decodes, and what the worker threads hand back: the quality a
// JPEG was saved with, the pictures left alone without decoding, and each recompressed picture
// back on its own page.
#include <gtest/gtest.h>

#include <regex>

#include "base/files.h"
#include "document/mupdf/jpeg_writer.h"
#include "document/mupdf/mu_pdf.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/pdf_picture/tool_fixtures.h"
#include "tools/pdf/jpeg_quality.h"
#include "tools/pdf/pdf_compress.h"
#include "tools/pdf/picture_recode.h"

namespace oz {
namespace {

namespace fs = std::filesystem;

using test::collect;
using test::lines;
using test::PictureSpec;

std::string grey_jpeg(int quality) {
  PixmapPtr pixmap(mu_call([](fz_context* ctx) noexcept {
    return fz_new_pixmap(ctx, fz_device_gray(ctx), 32, 32, nullptr, 0);
  }));
  for (int i = 0; i < 32 * 32; ++i) pixmap->samples[i] = static_cast<unsigned char>(i * 37 % 251);
  return jpeg_bytes(pixmap.get(), quality);
}

TEST(JpegQuality, ReadsTheQualityFromTheLuminanceTable) {
  for (int quality : {10, 25, 40, 50, 60, 75, 90, 98}) {
    int read = jpeg_quality(grey_jpeg(quality));
    EXPECT_NEAR(read, quality, 1) << quality;
  }
  std::string jpeg = grey_jpeg(60);
  EXPECT_EQ(jpeg_quality(""), 0);
  EXPECT_EQ(jpeg_quality("\x89PNG\r\n"), 0);
  EXPECT_EQ(jpeg_quality(jpeg.substr(0, 20)), 0) << "cut before its table";
}

// A page's picture as shown, sampled in its middle.
std::vector<int> middle(const fs::path& pdf, int page) { return test::shown_pixel(pdf, page, 297, 421); }

TEST(PdfCompress, DecodesOnlyPicturesThatCanShrinkAndPutsEachBackOnItsPage) {
  struct Case {
    PictureSpec picture;
    bool shrinks;  // at quality 60 within 1600 px
  };
  const Case cases[] = {
      {{2400, 1800, 40, 8, 0xC04020}, true},   // too big, however low its quality
      {{1200, 900, 40, 8, 0x20A040}, false},   // fits, below the quality
      {{1200, 900, 60, 8, 0x4060C0}, false},   // fits, at the quality
      {{1200, 900, 92, 8, 0xA0A030}, true},    // fits, better than needed
      {{1654, 2339, 0, 1, 0}, false},          // a one-bit scan
      {{800, 600, 0, 8, 0x505050}, true},      // grey pixels stored losslessly
      {{3000, 1000, 85, 8, 0x30B0B0}, true},
      {{1601, 200, 85, 8, 0xB030B0}, true},
  };
  std::vector<PictureSpec> pictures;
  for (const Case& c : cases) pictures.push_back(c.picture);
  test::TempDir dir;
  fs::path pdf = dir / "pictures.pdf";
  test::write_bytes(pdf, test::pictures_pdf(pictures));

  DocPtr doc = open_pdf_bytes(read_file(pdf));
  int expected = 0;
  for (int page = 0; page < int(std::size(cases)); ++page) {
    pdf_obj* image = mu_call([&](fz_context* ctx) noexcept {
      return pdf_dict_getp(ctx, pdf_lookup_page_obj(ctx, doc.get(), page), "Resources/XObject/Im");
    });
    EXPECT_EQ(may_shrink(image, 60, 1600), cases[page].shrinks) << "page " << page + 1;
    expected += cases[page].shrinks;
  }

  Paths made = pdf_compress({pdf}, {}, collect());
  ASSERT_EQ(made.size(), 1u);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("(" + std::to_string(expected) + " images recompressed)"), std::string::npos) << lines[0];
  std::string check = test::program_output({"/usr/bin/qpdf", "--check", made[0].string()});
  EXPECT_NE(check.find("No syntax or stream encoding errors found"), std::string::npos) << check;
  std::string images = test::program_output({"/usr/bin/pdfimages", "-list", made[0].string()});
  EXPECT_TRUE(std::regex_search(images, std::regex(R"(\n\s+1\s+0\s+image\s+1600\s+1200\s+rgb\s+3\s+8\s+jpeg)")))
      << images;
  EXPECT_TRUE(std::regex_search(images, std::regex(R"(\n\s+5\s+4\s+image\s+1654\s+2339\s+gray\s+1\s+1\s+ccitt)")))
      << images;
  EXPECT_TRUE(std::regex_search(images, std::regex(R"(\n\s+8\s+7\s+image\s+1600\s+200\s+rgb)"))) << images;
  // Every picture shows its own colour on its own page, whichever thread made it.
  for (int page = 0; page < int(std::size(cases)); ++page) {
    const PictureSpec& p = cases[page].picture;
    if (p.bits == 1) continue;
    unsigned rgb = p.quality ? p.rgb : 0x010101u * ((p.rgb >> 8) & 0xFF);
    std::vector<int> shown = middle(made[0], page);
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(shown[c], int((rgb >> (16 - 8 * c)) & 0xFF), 12) << "page " << page + 1 << " channel " << c;
  }
}

// Nothing to decode: the rewrite of the source's own bytes, or those bytes themselves.
TEST(PdfCompress, WithNoPictureToShrinkTheSourceIsOnlyRewritten) {
  test::TempDir dir;
  fs::path pdf = dir / "scan.pdf";
  test::write_bytes(pdf, test::pictures_pdf({{1654, 2339, 0, 1, 0}, {1000, 800, 50, 8, 0x808080}}));
  Paths made = pdf_compress({pdf}, {}, collect());
  ASSERT_EQ(made.size(), 1u);
  EXPECT_TRUE(std::regex_match(lines.at(0), std::regex(R"(scan\.pdf: .*(already as small as it gets.*|\(0 images recompressed\)))")))
      << lines[0];
  EXPECT_LE(fs::file_size(made[0]), fs::file_size(pdf));
  std::string info = test::program_output({"/usr/bin/pdfinfo", made[0].string()});
  EXPECT_TRUE(std::regex_search(info, std::regex(R"(Pages:\s+2\n)"))) << info;
  std::string images = test::program_output({"/usr/bin/pdfimages", "-list", made[0].string()});
  EXPECT_TRUE(std::regex_search(images, std::regex(R"(\n\s+2\s+1\s+image\s+1000\s+800\s+rgb)"))) << images;
}

}  // namespace
}  // namespace oz
