// Pictures and typed names written into the page's contents, read back with Poppler.
#include "document/annots/edits/content_add.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <regex>
#include <sstream>

#include "base/errors.h"
#include "base/files.h"
#include "document/mupdf/jpeg_writer.h"
#include "document/mupdf/mu_pdf.h"
#include "document/pictures/picture_png.h"
#include "tests/document/model_test_util.h"
#include "tests/support/pdf_fixtures.h"
#include "tests/support/temp_dir.h"

namespace oz::test {
namespace {

namespace fs = std::filesystem;

// A w x h picture, its top half red and its bottom half blue: which way up it lands shows.
std::string two_colour_png(int w, int h) {
  // Device RGB with an alpha argument of 0 gives three bytes a pixel, which the indexing below
  // relies on. The loops write every pixel, so nothing depends on what the new pixmap holds.
  PixmapPtr pix(mu_call([&](fz_context* ctx) noexcept {
    return fz_new_pixmap(ctx, fz_device_rgb(ctx), w, h, nullptr, 0);
  }));
  unsigned char* s = pix->samples;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Rows start stride bytes apart, which may be more than w * 3, so the offset goes through
      // the stride.
      unsigned char* p = s + size_t(y) * pix->stride + size_t(x) * 3;
      bool top = y < h / 2;
      p[0] = top ? 255 : 0, p[1] = 0, p[2] = top ? 0 : 255;
    }
  return png_bytes(pix.get());
}

// The page as pdftoppm draws it at 72 dpi (one pixel a point, as shown), as RGB rows.
struct Drawn {
  int w = 0, h = 0;
  std::string rgb;
  // The thresholds leave gaps between the colours, so a pixel blended at an edge reads as '?' and
  // matches none of them. The caller keeps x below w and y below h.
  char at(int x, int y) const {  // 'r', 'b', 'w' (white) or '?'
    const auto* p = reinterpret_cast<const unsigned char*>(rgb.data()) + (size_t(y) * w + x) * 3;
    if (p[0] > 200 && p[1] < 60 && p[2] < 60) return 'r';
    if (p[0] < 60 && p[1] < 60 && p[2] > 200) return 'b';
    if (p[0] > 240 && p[1] > 240 && p[2] > 240) return 'w';
    return '?';
  }
};

Drawn pdftoppm(const fs::path& pdf, const fs::path& folder) {
  // With -singlefile the tool adds no page number to the name, so the output is drawn.ppm. A
  // second call with the same folder overwrites it.
  checked_tool({"pdftoppm", "-r", "72", "-singlefile", pdf.string(), (folder / "drawn").string()});
  std::string ppm = read_file(folder / "drawn.ppm");
  Drawn d;
  int max = 0, used = 0;
  // %n stores the number of bytes read so far and is not counted in the result, hence 3 and not 4.
  EXPECT_EQ(std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &d.w, &d.h, &max, &used), 3);
  // Exactly one whitespace byte parts the header from the pixels. For "P6 400 400 255" used is 14
  // and the pixels start at 15. Skipping whitespace in general could eat pixel bytes that happen
  // to look like it.
  d.rgb = ppm.substr(size_t(used) + 1);
  return d;
}

struct Box {
  double x0, y0, x1, y1;
};
// The union of the words' boxes pdftotext -bbox finds on the page as shown.
Box words_box(const fs::path& pdf) {
  std::string out = checked_tool({"pdftotext", "-bbox", pdf.string(), "-"});
  std::regex word(R"re(<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">)re");
  // Starts inside out, so the first word sets all four sides. With no words it stays that way and
  // its centre comes out as 0.
  Box box{1e9, 1e9, -1e9, -1e9};
  for (std::sregex_iterator it(out.begin(), out.end(), word), end; it != end; ++it) {
    box.x0 = std::min(box.x0, std::stod((*it)[1])), box.y0 = std::min(box.y0, std::stod((*it)[2]));
    box.x1 = std::max(box.x1, std::stod((*it)[3])), box.y1 = std::max(box.y1, std::stod((*it)[4]));
  }
  return box;
}

// The parameter is the page's turn in degrees, handed to blank_pdf. The TEST_F tests below share
// the fixture without a parameter, so they must not call GetParam.
class ContentAdd : public ::testing::TestWithParam<int> {
 protected:
  // Saves to out.pdf in the test's own folder, replacing an earlier save, and has qpdf check the
  // file's structure before any test reads it.
  fs::path saved(PdfModel& model) {
    fs::path file = dir / "out.pdf";
    model.save(file);
    checked_tool({"qpdf", "--check", file.string()});
    return file;
  }
  TempDir dir{"content"};
};

// Shown 100 x 100 at (100, 100): a 2:1 picture lands 100 x 50, centred, upright as shown.
TEST_P(ContentAdd, APictureKeepsItsProportionsUprightAsShown) {
  // The picture is 200 x 100, so the box's width decides: the scale is 0.5 and it lands 100 x 50,
  // from y 125 to 175. The probes at 128 and 172 are 3 points inside its edges, those at 121 and
  // 179 are 4 points outside.
  PdfModel model(put_file(dir.path(), "in.pdf", blank_pdf(GetParam(), 400, 400)));
  // The box is given as shown and converted to the page's own coordinates. The probes are also
  // taken as shown, so the same numbers hold for both turns.
  Rect rect = model.rect_to_page(0, 100, 100, 200, 200);
  add_image_bytes(model, 0, rect, two_colour_png(200, 100));
  EXPECT_EQ(model.undo_stack().size(), 1u);
  fs::path file = saved(model);
  Drawn d = pdftoppm(file, dir.path());
  EXPECT_EQ(d.at(102, 128), 'r') << "the top half, from the box's left edge";
  EXPECT_EQ(d.at(198, 172), 'b') << "the bottom half, to its right edge";
  EXPECT_EQ(d.at(150, 121), 'w') << "above the picture, inside the box";
  EXPECT_EQ(d.at(150, 179), 'w') << "below it";
  // A soft mask would be listed as a row of its own, so the count also shows that an opaque
  // picture gets none.
  std::string list = checked_tool({"pdfimages", "-list", file.string()});
  EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 3) << list;  // two header lines and one picture
}

TEST_P(ContentAdd, ATypedNameIsCentredInTheBoxAndReadsUpright) {
  PdfModel model(put_file(dir.path(), "in.pdf", blank_pdf(GetParam(), 400, 400)));
  // The box is 200 x 50 as shown, so its middle is at x 150.
  Rect rect = model.rect_to_page(0, 50, 100, 250, 150);
  add_typed_signature(model, 0, rect, "Ann Lee", std::nullopt, {0.1, 0.14, 0.5});
  fs::path file = saved(model);
  Box box = words_box(file);
  EXPECT_NEAR((box.x0 + box.x1) / 2, 150, 2) << "centred across";
  // Text running up the page would give a union taller than it is wide.
  EXPECT_GT(box.x1 - box.x0, box.y1 - box.y0) << "reads along the shown line";
  // The box spans y 100 to 150; two points of slack either side allow for the font's ascent and
  // descent.
  EXPECT_GE(box.y0, 98);
  EXPECT_LE(box.y1, 152);
  // No font file was given, so the name must be set in the built-in italic.
  EXPECT_NE(checked_tool({"pdffonts", file.string()}).find("Times-Italic"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Turns, ContentAdd, ::testing::Values(0, 90));

// A JPEG file goes in as its own DCT data; a PNG as the pixels it holds.
TEST_F(ContentAdd, AJpegKeepsItsOwnDataAndAPngItsPixels) {
  PixmapPtr pix(mu_call([&](fz_context* ctx) noexcept {
    return fz_new_pixmap(ctx, fz_device_rgb(ctx), 300, 200, nullptr, 0);
  }));
  // A varied pattern, because a flat picture would say little about size. Going by stride * 200
  // fills whole rows, with any padding.
  for (size_t k = 0; k < size_t(pix->stride) * 200; ++k) pix->samples[k] = (unsigned char)(k * 7 % 251);
  std::string jpeg = jpeg_bytes(pix.get(), 80);
  fs::path jpg = put_file(dir.path(), "photo.jpg", jpeg);
  // The same size as the JPEG, so one row pattern fits both and only the encoding column tells
  // them apart.
  fs::path png = put_file(dir.path(), "photo.png", two_colour_png(300, 200));
  PdfModel model(put_file(dir.path(), "in.pdf", blank_pdf(0, 400, 400)));
  add_image(model, 0, {20, 20, 200, 200}, jpg);
  add_image(model, 0, {200, 200, 380, 380}, png);
  model.save(dir / "out.pdf");
  std::string list = run_tool({"pdfimages", "-list", (dir / "out.pdf").string()}).output;
  // The columns are page, number, type, width, height, colour, components, bits and encoding; the
  // last is captured. "jpeg" means DCT data, "image" any ordinary raster.
  std::regex row(R"(\n\s*1\s+\d+\s+image\s+300\s+200\s+rgb\s+3\s+8\s+(\w+))");
  std::vector<std::string> kinds;
  for (auto it = std::sregex_iterator(list.begin(), list.end(), row); it != std::sregex_iterator(); ++it)
    kinds.push_back((*it)[1]);
  // Sorted because the order in which the tool lists the two pictures does not matter.
  std::sort(kinds.begin(), kinds.end());
  EXPECT_EQ(kinds, (std::vector<std::string>{"image", "jpeg"})) << list;
  // The PNG's pixels are 300 x 200 x 3 = 180,000 bytes raw, so the limit holds only if they are
  // compressed and the JPEG data is stored once.
  EXPECT_LT(fs::file_size(dir / "out.pdf"), jpeg.size() + 20000);
}

TEST_F(ContentAdd, AHandwritingFileIsEmbeddedAndAnOddInputChangesNothing) {
  const fs::path face = "/usr/share/fonts/opentype/dancingscript/DancingScript-Regular.otf";
  ASSERT_TRUE(fs::exists(face)) << "the setup installs fonts-dancingscript";
  PdfModel model(put_file(dir.path(), "in.pdf", blank_pdf(0, 400, 400)));
  add_typed_signature(model, 0, {50, 100, 250, 150}, "Ann Lee", face, {0, 0, 0});
  add_typed_signature(model, 0, {50, 200, 250, 250}, "Ann Lee", face, {0, 0, 0});
  fs::path file = saved(model);
  // One row: the same file is the same font both times, and it is embedded.
  std::istringstream rows(checked_tool({"pdffonts", file.string()}));
  // Collecting starts at the row naming the face and then takes every later non-empty row, so
  // another font listed after it would also raise the count. The header lines come before it and
  // are left out.
  std::vector<std::vector<std::string>> fonts;
  for (std::string line; std::getline(rows, line);) {
    std::istringstream words(line);
    std::vector<std::string> row{std::istream_iterator<std::string>(words), {}};
    if (line.find("Dancing Script") != std::string::npos || (!fonts.empty() && !row.empty())) fonts.push_back(row);
  }
  ASSERT_EQ(fonts.size(), 1u);
  // Counted from the end, since names and types can contain spaces: the object ID takes two words,
  // then come uni, sub and emb, which makes emb the fifth from last.
  EXPECT_EQ(fonts[0][fonts[0].size() - 5], "yes") << "embedded";
  Box box = words_box(file);
  EXPECT_GE(box.x0, 50);
  EXPECT_LE(box.x1, 250);

  // Taken after the two good signatures; the refused calls below must not add a step.
  size_t steps = model.undo_stack().size();
  // The name ends in .png but the content is text, so a check of the extension alone would not
  // catch it.
  fs::path text = put_file(dir.path(), "notes.png", "just some words, not a picture");
  // Gives the text of the UserError, or an empty string if nothing was thrown. Any other exception
  // escapes and fails the test.
  auto message = [](const std::function<void()>& body) -> std::string {
    try {
      body();
    } catch (const UserError& e) {
      return e.what();
    }
    return "";
  };
  EXPECT_EQ(message([&] { add_image(model, 0, {0, 0, 100, 100}, text); }), PICTURE_UNREADABLE);
  EXPECT_EQ(message([&] { add_image_bytes(model, 0, {0, 0, 100, 100}, "not a picture"); }), PICTURE_UNREADABLE);
  EXPECT_EQ(message([&] { add_typed_signature(model, 0, {0, 0, 100, 40}, "  ", std::nullopt, {0, 0, 0}); }),
            "Type your name first.");
  EXPECT_EQ(model.undo_stack().size(), steps);
}

TEST(TypedNameSize, FitsTheBoxNeverBelowFour) {
  struct Case {
    double w, h, w1, asc, desc, size;
  } cases[] = {
      {200, 50, 3, 0.9, -0.2, 50 / 1.1 * 0.9},  // the height decides
      {200, 50, 8, 0.9, -0.2, 196.0 / 8},       // the width decides
      {5, 5, 3, 0.9, -0.2, 4},                  // never below 4
      {200, 12, 3, 0, 0, 12 / 1.2 * 0.9},       // a face without heights counts 1.2
      {200, 50, 0, 0.9, -0.2, 50 / 1.1 * 0.9},  // a name of no width counts 1
  };
  // In the first row the height gives 50 / 1.1 * 0.9 = 40.9 and the width 196 / 3 = 65.3, so the
  // smaller, 40.9, wins. In the second the width gives 24.5 and wins. In the third both fall short
  // or nearly so, 4.09 and 0.33, and the floor of 4 applies.
  for (const Case& c : cases) EXPECT_NEAR(typed_name_size(c.w, c.h, c.w1, c.asc, c.desc), c.size, 1e-9);
}

}  // namespace
}  // namespace oz::test
