// The invisible layer, read back by Poppler: words where their boxes are on turned and
// cropped pages, the page looking the same, Greek copied right; and which pages are scans.
#include <gtest/gtest.h>

#include <cstring>

#include "document/model/pdf_model.h"
#include "document/text/text_writer.h"
#include "scan/scanwords.h"
#include "tests/scan/scan_fixtures.h"
#include "tests/support/pdf_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tools/child_process.h"

namespace oz::scanwords {
namespace {

namespace fs = std::filesystem;

// Built on the first call and shared by the tests after that. They write the bytes to files of
// their own, so none changes another's page.
const std::string& scanned_page() {
  static const std::string bytes = test::image_only_pdf({{"The quick brown fox jumps"}});
  return bytes;
}

// Gives the box by three corners: bottom left, bottom right, top left, with y growing downwards.
// word("OK", 100, 140, 180, 200) becomes (100, 200), (140, 200), (100, 180).
Word word(const std::string& text, double x0, double x1, double top, double bottom) {
  return {text, {x0, bottom}, {x1, bottom}, {x0, top}};
}

// Sets one key in the first page's dictionary. `make` is a plain function pointer, so only lambdas
// without captures fit. pdf_dict_puts_drop takes over the reference to the new value, so there is
// nothing to release here.
void set_page_key(PdfModel& model, const char* key, pdf_obj* (*make)(fz_context*, pdf_document*)) {
  mu_try([&](fz_context* ctx) noexcept {
    pdf_obj* page = pdf_lookup_page_obj(ctx, model.doc(), 0);
    pdf_obj* value = make(ctx, model.doc());
    pdf_dict_puts_drop(ctx, page, key, value);
  });
}

// Returns pdffonts' table for the file, in which the type of each font can be looked up.
std::string run_fonts(const fs::path& pdf) {
  return run_program({"/usr/bin/pdffonts", pdf.string()}, 60).out;
}

// One page shape to test. `shape` changes the model before anything is rendered or written, so the
// words go onto the page as already turned or cropped.
struct Page {
  const char* name;
  void (*shape)(PdfModel&);
};

// Writes the same words on an upright, a turned and a cropped page and expects Poppler to find
// them at the same places each time. The boxes are in the coordinates of the page as shown, so the
// expected numbers don't depend on the rotation or the crop box.
TEST(WordLayer, PopplerFindsEachWordOnItsBoxWithSingleSpaces) {
  const Page pages[] = {
      {"upright", [](PdfModel&) {}},
      {"turned a quarter", [](PdfModel& m) {
         set_page_key(m, "Rotate", [](fz_context* ctx, pdf_document*) { return pdf_new_int(ctx, 90); });
       }},
      {"offset crop box, turned", [](PdfModel& m) {
         // The box is 500 by 740 points and doesn't start at the origin. Turned by 270 it shows as
         // 740 by 500, which still holds the words below, the furthest ending at x = 390 and y =
         // 330.
         set_page_key(m, "CropBox", [](fz_context* ctx, pdf_document* d) {
           return pdf_new_rect(ctx, d, fz_make_rect(40, 60, 540, 800));
         });
         set_page_key(m, "Rotate", [](fz_context* ctx, pdf_document*) { return pdf_new_int(ctx, 270); });
       }},
  };
  for (const Page& p : pages) {
    SCOPED_TRACE(p.name);
    test::TempDir dir("layer");
    test::write_bytes(dir / "in.pdf", scanned_page());
    PdfModel model(dir / "in.pdf");
    p.shape(model);
    // The trailing space belongs to the word, and the boxes touch: "Alpha " ends at 200, where
    // "Beta " begins. "thin" is 330 - 329.7 = 0.3 points high.
    std::vector<PageLine> lines = {{word("Alpha ", 100, 200, 180, 200), word("Beta ", 200, 280, 180, 200),
                                    word("Gamma", 280, 390, 180, 200)},
                                   {word("Second", 100, 200, 300, 330), word("thin", 210, 260, 329.7, 330)}};
    PixmapPtr before = model.render(0, 1);
    PagePtr page = model.page(0);
    EXPECT_EQ(write(page.get(), lines), 4);  // the box under half a point is left out
    PixmapPtr after = model.render(0, 1);
    // The sizes must agree before memcmp, which reads as many bytes from both pictures.
    ASSERT_EQ(before->h * before->stride, after->h * after->stride);
    // Not one byte may differ, because the layer is invisible text over the scan.
    EXPECT_EQ(std::memcmp(before->samples, after->samples, size_t(before->h * before->stride)), 0);
    model.save(dir / "out.pdf");

    auto words = test::poppler_words(dir / "out.pdf", 1);
    ASSERT_EQ(words.size(), 4u);
    // Left and bottom edges in the order written. A point of tolerance allows for rounding and for
    // the font's own measures.
    const double left[] = {100, 200, 280, 100}, bottom[] = {200, 200, 200, 330};
    const char* texts[] = {"Alpha", "Beta", "Gamma", "Second"};
    for (size_t k = 0; k < 4; ++k) {
      EXPECT_EQ(words[k].text, texts[k]);
      EXPECT_NEAR(words[k].x0, left[k], 1.0) << texts[k];
      EXPECT_NEAR(words[k].y1, bottom[k], 1.0) << texts[k];
    }
    // Right edges are checked only for words without a trailing space. The box of "Alpha " also
    // covers the space, so its last letter ends before the box does.
    EXPECT_NEAR(words[2].x1, 390, 1.0);
    EXPECT_NEAR(words[3].x1, 200, 1.0);
    std::string text = test::poppler_text(dir / "out.pdf", 1);
    // The line break after Gamma shows that the three words are read as one line with single
    // spaces.
    EXPECT_NE(text.find("Alpha Beta Gamma\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Second"), std::string::npos) << text;
  }
}

TEST(WordLayer, GreekWordsCopyRightThroughTheScanFont) {
  test::TempDir dir("greek");
  test::write_bytes(dir / "in.pdf", scanned_page());
  PdfModel model(dir / "in.pdf");
  PagePtr page = model.page(0);
  EXPECT_EQ(write(page.get(), {{word("Καλημέρα ", 100, 220, 180, 200), word("κόσμε", 220, 300, 180, 200)}}), 2);
  model.save(dir / "out.pdf");
  // Poppler can give these letters back only if the layer's font maps its glyphs to the right
  // characters, accents included.
  EXPECT_NE(test::poppler_text(dir / "out.pdf", 1).find("Καλημέρα κόσμε"), std::string::npos);
  auto fonts = run_fonts(dir / "out.pdf");
  // pdffonts shows this type for a composite TrueType font, whose codes aren't limited to the 256
  // of a simple font.
  EXPECT_NE(fonts.find("CID TrueType"), std::string::npos) << fonts;
}

TEST(ScanPages, PicturesOfTextAreScansUntilTheirWordsAreWritten) {
  test::TempDir dir("isscan");
  test::write_bytes(dir / "scan.pdf", scanned_page());
  // A page image with a single dot on it: too little to be text, so it counts as blank and not as
  // a scan.
  test::write_bytes(dir / "blank.pdf", test::image_only_pdf({{"."}}));
  test::write_bytes(dir / "text.pdf", test::plain_pdf(1));
  PdfModel blank(dir / "blank.pdf"), text(dir / "text.pdf");
  EXPECT_TRUE(looks_blank(blank.page(0).get()));
  EXPECT_FALSE(is_scan(blank.page(0).get()));
  EXPECT_FALSE(is_scan(text.page(0).get()));
  // A title of two words and no picture is the page's own text, not a picture of it.
  test::write_bytes(dir / "title.pdf", test::blank_pdf(0));
  PdfModel title(dir / "title.pdf");
  {
    // The block lets go of this page before the check below asks the model for it again.
    PagePtr page = title.page(0);
    PlacedFont helv = use_font(page.get(), {"helv", std::nullopt, "built-in helv"});
    write_text_at(page.get(), helv, {160, 400}, U"Chapter One", 40, {0, 0, 0});
  }
  EXPECT_FALSE(is_scan(title.page(0).get()));
  // A short note is a scan in any face, the thin typewriter one too.
  for (const char* face : {"Courier", "Times-Roman", "Helvetica"}) {
    SCOPED_TRACE(face);
    // The same short note in three faces. Thin strokes put less ink on the page, and that must not
    // make it pass for a blank one.
    test::write_bytes(dir / "note.pdf",
                      test::image_only_pdf({{"Please call the harbour office", "before Friday."}}, 200, 11, 0, face));
    PdfModel note(dir / "note.pdf");
    EXPECT_FALSE(looks_blank(note.page(0).get()));
    EXPECT_TRUE(is_scan(note.page(0).get()));
  }

  PdfModel stamped(dir / "scan.pdf");
  {
    PagePtr page = stamped.page(0);
    EXPECT_FALSE(looks_blank(page.get()));
    EXPECT_TRUE(is_scan(page.get()));
    // A short stamp of real text over the picture keeps it a scan.
    PlacedFont helv = use_font(page.get(), {"helv", std::nullopt, "built-in helv"});
    // These 14 characters are real text, yet the page must still count as a scan afterwards.
    write_text_at(page.get(), helv, {72, 60}, U"Received 3 May", 10, {0, 0, 0});
  }
  EXPECT_TRUE(is_scan(stamped.page(0).get()));
  // Our layer, however short, ends it: a second run would write every word twice.
  EXPECT_EQ(write(stamped.page(0).get(), {{word("OK", 100, 140, 180, 200)}}), 1);
  // "OK" is shorter than the stamp that changed nothing, so the amount of text alone can't be what
  // decides.
  EXPECT_FALSE(is_scan(stamped.page(0).get()));
}

TEST(ScanPages, PictureIsReadAtMostAtTheReadEdge) {
  test::TempDir dir("pic");
  test::write_bytes(dir / "scan.pdf", scanned_page());
  PdfModel model(dir / "scan.pdf");
  Picture pic = picture(model.page(0).get());
  EXPECT_EQ(pic.height, READ_EDGE);
  // The width that goes with a height of 2400 on a 595 by 842 page. Integer division gives 1695,
  // the exact value is nearly 1696, and the tolerance of 2 covers that and the renderer's
  // rounding.
  EXPECT_NEAR(pic.width, 2400 * 595 / 842, 2);
  // For this page the zoom comes to about 2400 / 842 = 2.85, below the bound.
  EXPECT_LE(pic.zoom, 4);
  // A PNG file starts with a byte that isn't a letter, so the name is compared from the second
  // byte on.
  EXPECT_EQ(pic.png.substr(1, 3), "PNG");
}

}  // namespace
}  // namespace oz::scanwords
