// Blackouts of drawings in forms, clips, patterns and shadings, of spelled spans and of
// letters in fonts with tall boxes, read back with other readers' tools.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "document/annots/removal/redact_areas.h"
#include "document/mupdf/mu_context.h"
#include "tests/document/blackout_area.h"
#include "tests/document/model_test_util.h"
#include "tests/document/raw_pdf.h"
#include "tests/support/temp_dir.h"

namespace oz::test {
namespace {

const RedactArea BLACK_OUT{AREA, true, true, std::nullopt, true};

const std::string FONT = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

// Page 1 draws form 5 (shared with page 2) and form 6, moved 50 to the right, which draws
// form 7 inside it. Each form has a drawing across the area with a corner at a number found
// nowhere else, and words inside it.
std::string pages_with_forms() {
  std::string shared = "0 0 1 rg 150 450 m 211.111 590 l 350 450 l f BT /F1 12 Tf 110 560 Td (SHAREDMARK) Tj ET";
  std::string outer = "0 1 0 rg 100 420 m 166.666 470 l 260 420 l f /Fz Do";
  std::string nested = "1 0 0 rg 60 610 m 177.777 580 l 290 610 l f BT /F1 12 Tf 60 530 Td (NESTEDMARK) Tj ET";
  std::string resources = "<< /Font << /F1 4 0 R >> /XObject << /Fx 5 0 R /Fy 6 0 R >> >>";
  return raw_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 9 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Resources " + resources + " /Contents 8 0 R >>",
      FONT,
      stream("/Type /XObject /Subtype /Form /BBox [0 0 600 800] /Resources << /Font << /F1 4 0 R >> >>", shared),
      stream("/Type /XObject /Subtype /Form /BBox [0 0 600 800] /Matrix [1 0 0 1 50 0] "
             "/Resources << /Font << /F1 4 0 R >> /XObject << /Fz 7 0 R >> >>",
             outer),
      stream("/Type /XObject /Subtype /Form /BBox [0 0 600 800] /Resources << /Font << /F1 4 0 R >> >>", nested),
      stream("", "/Fx Do /Fy Do BT /F1 12 Tf 400 700 Td (pageone) Tj ET"),
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Resources << /XObject << /Fx 5 0 R >> >> "
      "/Contents 10 0 R >>",
      stream("", "/Fx Do"),
  });
}

// A clip rectangle and a round clip across the area, a pattern fill and a shading over it,
// and a circle fill that reaches into it; each marked by a number found nowhere else.
std::string clips_and_patterns() {
  std::string content =
      "q 50 350 500 300 re W n 0 0.5 0 rg 0 0 600 800 re f Q\n"
      "q 300 500 m 300 555.555 255.555 600 200 600 c 144.444 600 100 555.555 100 500 c "
      "100 444.444 144.444 400 200 400 c 255.555 400 300 444.444 300 500 c W n 0 0 1 rg 0 0 600 800 re f Q\n"
      "/Pattern cs /P1 scn 120 420 100 100 re f\n"
      "q 120 480 m 280 480 l 280 520 l 120 520 l h W n /Sh1 sh Q\n"
      "1 0 0 rg 320 450 m 320 533.333 280 580 250 580 c 220 580 200 533.333 200 450 c f\n";
  return raw_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Resources << /Pattern << /P1 5 0 R >> "
      "/Shading << /Sh1 6 0 R >> >> /Contents 4 0 R >>",
      stream("", content),
      stream("/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 "
             "/Resources << >>",
             "% CELLMARK\n1 0 0 rg 0 0 5 5 re f"),
      "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [120 0 280 0] /Function << /FunctionType 2 /Domain [0 1] "
      "/C0 [1 0 0] /C1 [0 0 1] /N 1 >> /Marker (SHADEMARK) >>",
  });
}

// A span spelled inline and one spelled through the page's properties, each with a word
// inside the area and one outside.
std::string spelled_spans() {
  std::string content =
      "/Span << /ActualText (INLINESPELL) >> BDC BT /F1 12 Tf 110 560 Td (HIDDENONE) Tj 300 0 Td (keptone) Tj ET EMC\n"
      "/Span /P1 BDC BT /F1 12 Tf 110 500 Td (HIDDENTWO) Tj 300 0 Td (kepttwo) Tj ET EMC\n"
      "/Span << /ActualText (WHOLESPELL) >> BDC BT /F1 12 Tf 420 300 Td (untouched) Tj ET EMC\n";
  return raw_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Resources << /Font << /F1 4 0 R >> "
      "/Properties << /P1 << /ActualText (NAMEDSPELL) >> >> >> /Contents 5 0 R >>",
      FONT,
      stream("", content),
  });
}

struct Drawings : ::testing::Test {
  TempDir dir{"redact-drawings"};

  std::filesystem::path blacked_out(const std::string& pdf) {
    PdfModel model(put_file(dir.path(), "in.pdf", pdf));
    redact_areas(model.doc(), 0, {BLACK_OUT});
    auto file = dir.path() / "out.pdf";
    model.save(file);
    return file;
  }
  std::string objects(const std::filesystem::path& file) {
    return checked_tool({"qpdf", "--qdf", "--object-streams=disable", file.string(), "-"});
  }
  // Path points of page 1 strictly inside the area (user space), and how many points in all.
  std::pair<int, int> points_inside(const std::filesystem::path& file) {
    std::string trace = checked_tool({"mutool", "draw", "-F", "trace", "-o", "-", file.string(), "1"});
    std::regex point(R"re(<(?:moveto|lineto|curveto) x="([-0-9.]+)" y="([-0-9.]+)")re");
    int inside = 0, all = 0;
    for (auto m = std::sregex_iterator(trace.begin(), trace.end(), point); m != std::sregex_iterator(); ++m) {
      double x = std::stod((*m)[1]), y = std::stod((*m)[2]);
      ++all;
      if (x > 100.01 && x < 299.99 && y > 200.01 && y < 399.99) ++inside;
    }
    return {inside, all};
  }
  // The RGB of page 1's pixel at page point (x, y), y from the top, as Poppler draws it.
  std::string pixel(const std::filesystem::path& file, int x, int y) {
    auto base = dir.path() / "px";
    checked_tool({"pdftoppm", "-r", "72", "-f", "1", "-l", "1", "-singlefile", file.string(), base.string()});
    std::ifstream in(base.string() + ".ppm", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t at = 0;
    for (int lines = 3; lines > 0; --lines) at = bytes.find('\n', at) + 1;
    return bytes.substr(at + (size_t(y) * 600 + size_t(x)) * 3, 3);
  }
};

const std::string WHITE = "\xff\xff\xff";

TEST_F(Drawings, FormsDrawnOnThePageGetCutCopiesAndOtherPagesKeepTheOriginal) {
  auto file = blacked_out(pages_with_forms());
  auto [inside, all] = points_inside(file);
  EXPECT_EQ(inside, 0);
  EXPECT_GT(all, 12) << "the three drawings keep their outside parts";

  // Only what page 1 reaches, as another program copies it.
  auto first = dir.path() / "first.pdf";
  checked_tool({"qpdf", "--empty", "--pages", file.string(), "1", "--", first.string()});
  std::string page_one = objects(first);
  for (const char* mark : {"211.111", "166.666", "177.777", "SHAREDMARK", "NESTEDMARK"})
    EXPECT_EQ(page_one.find(mark), std::string::npos) << mark;
  EXPECT_NE(checked_tool({"pdftotext", "-f", "1", "-l", "1", file.string(), "-"}).find("pageone"), std::string::npos);

  // Page 2 draws the shared form as it was; nothing of page 1's own forms stays in the file.
  std::string whole = objects(file);
  EXPECT_NE(whole.find("211.111"), std::string::npos);
  EXPECT_NE(checked_tool({"pdftotext", "-f", "2", "-l", "2", file.string(), "-"}).find("SHAREDMARK"), std::string::npos);
  for (const char* mark : {"166.666", "177.777", "NESTEDMARK"}) EXPECT_EQ(whole.find(mark), std::string::npos) << mark;
}

TEST_F(Drawings, ClipsAreCutAndPatternsAndShadingsOverTheAreaGoWhole) {
  auto file = blacked_out(clips_and_patterns());
  auto [inside, all] = points_inside(file);
  EXPECT_EQ(inside, 0);
  std::string whole = objects(file);
  for (const char* mark : {"555.555", "444.444", "533.333", "CELLMARK", "SHADEMARK"})
    EXPECT_EQ(whole.find(mark), std::string::npos) << mark;
  // Outside the area the clips still clip and the shapes still paint.
  EXPECT_EQ(pixel(file, 80, 350), std::string("\x00\x80\x00", 3)) << "inside the clip rectangle";
  EXPECT_EQ(pixel(file, 20, 350), WHITE) << "outside the clip rectangle";
  EXPECT_EQ(pixel(file, 305, 300), std::string("\xff\x00\x00", 3)) << "the curved fill's outside part";
  EXPECT_EQ(pixel(file, 200, 300), WHITE) << "the area";
}

TEST_F(Drawings, SpansThatLoseLettersLoseTheirSpelling) {
  auto file = blacked_out(spelled_spans());
  std::string words = checked_tool({"pdftotext", file.string(), "-"});
  for (const char* gone : {"HIDDEN", "INLINESPELL", "NAMEDSPELL"}) EXPECT_EQ(words.find(gone), std::string::npos) << gone << "\n" << words;
  std::string whole = objects(file);
  for (const char* gone : {"INLINESPELL", "NAMEDSPELL"}) EXPECT_EQ(whole.find(gone), std::string::npos) << gone;
  EXPECT_NE(whole.find("WHOLESPELL"), std::string::npos) << "a span that lost nothing keeps its spelling";
  for (const char* kept : {"keptone", "kepttwo"}) EXPECT_NE(words.find(kept), std::string::npos) << kept;
}

// A grey JPEG photo by vips, placed by mutool: half of it under the area.
TEST_F(Drawings, AJpegPictureStaysJpegWithItsPixelsBlankedUnderTheArea) {
  auto jpeg = dir.path() / "grey.jpg", page = dir.path() / "page.txt", in = dir.path() / "photo.pdf";
  checked_tool({"vips", "black", (dir.path() / "black.v").string(), "64", "64"});
  checked_tool({"vips", "linear", (dir.path() / "black.v").string(), jpeg.string(), "1", "100", "--uchar"});
  std::ofstream(page) << "%%MediaBox 0 0 600 800\n%%Image Im0 " << jpeg.string() << "\nq 200 0 0 100 200 450 cm /Im0 Do Q\n";
  checked_tool({"mutool", "create", "-o", in.string(), page.string()});
  std::ifstream source(in, std::ios::binary);
  auto file = blacked_out(std::string((std::istreambuf_iterator<char>(source)), std::istreambuf_iterator<char>()));

  EXPECT_NE(checked_tool({"pdfimages", "-list", file.string()}).find("jpeg"), std::string::npos);
  checked_tool({"pdfimages", file.string(), (dir.path() / "img").string()});
  std::ifstream netpbm(dir.path() / "img-000.ppm", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(netpbm)), std::istreambuf_iterator<char>());
  ASSERT_GE(bytes.size(), 64u * 64 * 3);
  std::string samples = bytes.substr(bytes.size() - 64 * 64 * 3);
  // The left half lay under the area (page x 200..300); the right half keeps its grey.
  EXPECT_NEAR(static_cast<unsigned char>(samples[(32 * 64 + 8) * 3]), 255, 4);
  EXPECT_NEAR(static_cast<unsigned char>(samples[(32 * 64 + 56) * 3]), 100, 4);
}

// A font whose box reaches 1.127 em above the baseline, as Latin Modern's does in pdfTeX's
// files: an area whose bottom lies 0.9 em above the lower line's baseline (its capitals
// reach 0.72 em) leaves that line whole.
TEST_F(Drawings, ALineJustBelowTheAreaKeepsItsLettersInAFontWithATallBox) {
  std::string widths;
  for (int c = 32; c <= 126; ++c) widths += "600 ";
  std::string pdf = raw_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Resources << /Font << /F1 4 0 R >> >> /Contents 6 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 126 /Widths [" + widths +
          "] /FontDescriptor 5 0 R >>",
      "<< /Type /FontDescriptor /FontName /Helvetica /Flags 32 /FontBBox [-430 -290 1417 1127] /Ascent 1127 "
      "/Descent -290 /ItalicAngle 0 /StemV 80 /CapHeight 720 >>",
      stream("", "BT /F1 20 Tf 110 530 Td (UPPERLINE) Tj ET BT /F1 20 Tf 110 500 Td (LOWERLINE) Tj ET"),
  });
  PdfModel model(put_file(dir.path(), "tall-in.pdf", pdf));
  // User y 518..560.
  redact_areas(model.doc(), 0, {RedactArea{{100, 240, 400, 282}, true, true, std::nullopt, true}});
  auto file = dir.path() / "tall-out.pdf";
  model.save(file);
  std::string words = checked_tool({"pdftotext", file.string(), "-"});
  EXPECT_EQ(words.find("UPPER"), std::string::npos) << words;
  EXPECT_NE(words.find("LOWERLINE"), std::string::npos) << words;
}

}  // namespace
}  // namespace oz::test
