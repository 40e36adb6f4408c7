// Words out of scans with the real Tesseract; pages that carry text never reach it.
#include <gtest/gtest.h>
#include <vips/vips8>

#include "base/errors.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/convert_fixtures.h"
#include "tests/tools/tool_fixtures.h"
#include "document/pictures/image_open.h"
#include "tools/finders.h"
#include "tools/ocr/ocr_tools.h"

namespace oz {
namespace {

namespace fs = std::filesystem;

constexpr const char* WORDS[] = {"Harbour", "lanterns", "polished"};

// A text page (mutool), printed to a 200-dpi picture (Ghostscript) and that picture made
// into a PDF (img2pdf), as a scanner's software does.
struct Scan {
  test::TempDir dir{"scan"};
  fs::path page_pdf = dir / "typed.pdf", png = dir / "photo.png", pdf = dir / "scan.pdf";
  Scan() {
    test::write_bytes(dir / "page.txt",
                      "%%MediaBox 0 0 595 842\n%%Font F1 Helvetica\n"
                      "BT /F1 40 Tf 60 700 Td (Harbour lanterns) Tj ET\n"
                      "BT /F1 40 Tf 60 620 Td (were polished) Tj ET\n"
                      "BT /F1 40 Tf 60 540 Td (in March by the keepers) Tj ET\n");
    test::output_of({"/usr/bin/mutool", "create", "-o", page_pdf.string(), (dir / "page.txt").string()});
    test::output_of({"/usr/bin/gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pnggray", "-r200",
                     "-o", png.string(), page_pdf.string()});
    test::output_of({"/usr/bin/img2pdf", "--pagesize", "A4", "-o", pdf.string(), png.string()});
  }
};

Record options(const fs::path& out, const std::string& output, const std::string& lang = "") {
  return Record{{"outdir", out.string()}, {"output", output}, {"lang", lang}};
}

void expect_words(const std::string& text) {
  for (const char* word : WORDS) EXPECT_NE(text.find(word), std::string::npos) << word << " in:\n" << text;
}

TEST(OcrTask, PicturesAndScannedPagesAreReadAsTextAndAsSearchablePdfs) {
  if (!find_tesseract()) GTEST_SKIP() << "Tesseract is not installed";
  Scan scan;
  test::TempDir out("out");
  test::Lines lines;
  // A WebP, which Tesseract can't open itself, goes to it as a PNG.
  ensure_vips();
  vips::VImage::new_from_file(scan.png.c_str()).write_to_file((scan.dir / "snap.webp").c_str());
  Paths texts = ocr_task({scan.png, scan.pdf, scan.dir / "snap.webp"}, options(out.path(), "Text file (.txt)", " eng "),
                         lines.sink());
  ASSERT_EQ(texts.size(), 3u) << lines.joined();
  EXPECT_EQ(texts[0].filename(), "photo.txt");
  EXPECT_EQ(texts[1].filename(), "snap.txt");
  EXPECT_EQ(texts[2].filename(), "scan_text.txt");
  for (const auto& text : texts) expect_words(test::output_of({"/bin/cat", text.string()}));
  EXPECT_TRUE(lines.has("Reading page 1 of 1 of scan.pdf…")) << lines.joined();

  Paths pdfs = ocr_task({scan.png, scan.pdf}, options(out.path(), "Searchable PDF"), lines.sink());
  ASSERT_EQ(pdfs.size(), 2u) << lines.joined();
  EXPECT_EQ(pdfs[0].filename(), "photo_ocr.pdf");
  EXPECT_EQ(pdfs[1].filename(), "scan_searchable.pdf");
  // Poppler reads the invisible words, and the page is as big as the scan's.
  expect_words(test::pdf_words(pdfs[1]));
  auto [w, h] = test::pdf_page_size(pdfs[1]);
  auto [sw, sh] = test::pdf_page_size(scan.pdf);
  EXPECT_NEAR(w, sw, 1.0);
  EXPECT_NEAR(h, sh, 1.0);
  EXPECT_NE(test::output_of({"/usr/bin/qpdf", "--check", pdfs[1].string()}).find("No syntax or stream encoding errors"),
            std::string::npos);
}

// A letter of four lines (mutool), printed to a 200-dpi picture by Ghostscript: enough
// letters for Tesseract to tell which way up a page stands. Turned as asked (clockwise).
fs::path letter_png(const fs::path& dir, const std::string& name, const std::string& font = "Helvetica") {
  fs::path page = dir / (name + ".txt"), pdf = dir / (name + ".pdf"), png = dir / (name + ".png");
  test::write_bytes(page, "%%MediaBox 0 0 595 842\n%%Font F1 " + font + "\n"
                          "BT /F1 22 Tf 60 740 Td (Harbour lanterns were polished in March) Tj ET\n"
                          "BT /F1 22 Tf 60 700 Td (by the keepers before the spring tide) Tj ET\n"
                          "BT /F1 22 Tf 60 660 Td (and the council paid four hundred pounds) Tj ET\n"
                          "BT /F1 22 Tf 60 620 Td (for new glass on the northern pier) Tj ET\n");
  test::output_of({"/usr/bin/mutool", "create", "-o", pdf.string(), page.string()});
  test::output_of({"/usr/bin/gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pnggray", "-r200", "-o",
                   png.string(), pdf.string()});
  return png;
}

void turn_png(const fs::path& png, const fs::path& to, VipsAngle angle, int orientation_tag = 0) {
  ensure_vips();
  vips::VImage turned = vips::VImage::new_from_file(png.c_str()).rot(angle);
  if (orientation_tag) turned.set("orientation", orientation_tag);
  turned.write_to_file(to.c_str());
}

// A phone photo stored turned with its orientation tag, and a page scanned sideways, come out
// as upright words; a page of nonsense gets no words and is named.
TEST(OcrTask, TurnedPhotosAndScansAreReadUprightAndNonsenseIsNamed) {
  if (!find_tesseract()) GTEST_SKIP() << "Tesseract is not installed";
  test::TempDir dir("turned");
  fs::path upright = letter_png(dir.path(), "letter");
  // Orientation 6: the stored picture is to be turned right to show.
  turn_png(upright, dir / "receipt.jpg", VIPS_ANGLE_D270, 6);
  turn_png(upright, dir / "sideways.png", VIPS_ANGLE_D270);
  test::output_of({"/usr/bin/img2pdf", "-o", (dir / "sideways.pdf").string(), (dir / "sideways.png").string()});
  fs::path nonsense = letter_png(dir.path(), "dingbats", "ZapfDingbats");
  test::output_of({"/usr/bin/img2pdf", "--pagesize", "A4", "-o", (dir / "mixed.pdf").string(), upright.string(),
                   nonsense.string()});
  const char* phrases[] = {"Harbour lanterns were polished", "northern pier"};

  test::Lines lines;
  Paths texts = ocr_task({dir / "receipt.jpg", dir / "sideways.pdf", dir / "mixed.pdf"},
                         options(dir / "out", "Text file (.txt)"), lines.sink());
  ASSERT_EQ(texts.size(), 3u) << lines.joined();
  for (const auto& text : texts) {
    std::string words = test::output_of({"/bin/cat", text.string()});
    for (const char* phrase : phrases) EXPECT_NE(words.find(phrase), std::string::npos) << text << ":\n" << words;
  }
  EXPECT_TRUE(lines.has("NOTE Page 2 of mixed.pdf couldn't be read, so the result has no words for it.")) << lines.joined();

  Paths pdfs = ocr_task({dir / "sideways.pdf", dir / "mixed.pdf"}, options(dir / "out", "Searchable PDF"), lines.sink());
  ASSERT_EQ(pdfs.size(), 2u) << lines.joined();
  for (const char* phrase : phrases) EXPECT_NE(test::pdf_words(pdfs[0]).find(phrase), std::string::npos) << phrase;
  // The page stands upright at the size it had lying down.
  auto [w, h] = test::pdf_page_size(pdfs[0]);
  auto [sw, sh] = test::pdf_page_size(dir / "sideways.pdf");
  EXPECT_NEAR(w, sh, 1.0);
  EXPECT_NEAR(h, sw, 1.0);
  EXPECT_EQ(test::pdf_pages(pdfs[1]), 2);
  EXPECT_EQ(test::output_of({"/usr/bin/pdftotext", "-f", "2", "-l", "2", pdfs[1].string(), "-"}).find_first_not_of(" \n\f"),
            std::string::npos);

  // A PDF of nothing but nonsense is no result, and says which pages, in both outputs.
  test::output_of({"/usr/bin/img2pdf", "-o", (dir / "dingbats.pdf").string(), nonsense.string()});
  for (const char* output : {"Text file (.txt)", "Searchable PDF"}) {
    try {
      ocr_task({dir / "dingbats.pdf"}, options(dir / "none", output), lines.sink());
      ADD_FAILURE() << output << " made a result of nonsense";
    } catch (const ToolError& e) {
      EXPECT_STREQ(e.what(), "Page 1 of dingbats.pdf couldn't be read, so nothing was made.");
    }
  }
  EXPECT_FALSE(fs::exists(dir / "none" / "dingbats_text.txt"));
  // A blank scan holds no words to write either.
  vips::VImage::black(800, 1100).invert().write_to_file((dir / "blank.png").c_str());
  test::output_of({"/usr/bin/img2pdf", "-o", (dir / "blank.pdf").string(), (dir / "blank.png").string()});
  for (const char* output : {"Text file (.txt)", "Searchable PDF"}) {
    try {
      ocr_task({dir / "blank.pdf"}, options(dir / "none", output), lines.sink());
      ADD_FAILURE() << "a blank scan made a result: " << output;
    } catch (const ToolError& e) {
      EXPECT_STREQ(e.what(), "No words were found in blank.pdf, so nothing was made.");
    }
  }
  EXPECT_FALSE(fs::exists(dir / "none" / "blank_searchable.pdf"));

  // A picture of nonsense is no result.
  Paths none = ocr_task({nonsense}, options(dir / "out", "Text file (.txt)"), lines.sink());
  EXPECT_TRUE(none.empty());
  EXPECT_TRUE(lines.has("FAILED dingbats.png: its words couldn't be read - it may be blurred, faint or too small."))
      << lines.joined();
}

TEST(OcrTask, APhotoLikeScanKeepsItsSizeAsAJpegPage) {
  if (!find_tesseract()) GTEST_SKIP() << "Tesseract is not installed";
  test::TempDir dir("photo");
  fs::path noise = dir / "noise.png", pdf = dir / "photo.pdf";
  // A letter on orange paper with the grain of a phone camera.
  test::output_of({"/usr/bin/convert", letter_png(dir.path(), "letter").string(), "-colorspace", "sRGB", "-fill", "orange",
                   "-colorize", "40%", "-seed", "7", "-attenuate", "2", "+noise", "Gaussian", noise.string()});
  test::output_of({"/usr/bin/img2pdf", "--pagesize", "Letter", "-o", pdf.string(), noise.string()});
  Paths made = ocr_task({pdf}, options(dir / "out", "Searchable PDF"), [](const std::string&) {});
  ASSERT_EQ(made.size(), 1u);
  auto [w, h] = test::pdf_page_size(made[0]);
  EXPECT_NEAR(w, 612, 1.0);
  EXPECT_NEAR(h, 792, 1.0);
  EXPECT_NE(test::output_of({"/usr/bin/pdfimages", "-list", made[0].string()}).find(" jpeg "), std::string::npos);
}

// A typed page, and a title page of two words with no picture: their text is all they show.
TEST(OcrTask, PagesWithTextRunNoTesseractAndStayAsTheyAre) {
  Scan scan;
  fs::path title = scan.dir / "title.pdf";
  test::write_bytes(scan.dir / "title.txt", "%%MediaBox 0 0 595 842\n%%Font F1 Helvetica\n"
                                            "BT /F1 40 Tf 160 500 Td (Chapter One) Tj ET\n");
  test::output_of({"/usr/bin/mutool", "create", "-o", title.string(), (scan.dir / "title.txt").string()});
  fs::create_directories(scan.dir / "bin");
  // A Tesseract that only counts how often it runs.
  test::write_script(scan.dir / "bin" / "tesseract", "echo run >> '" + (scan.dir / "runs").string() + "'\nexit 1\n");
  test::OnPath on_path(scan.dir / "bin");
  struct Case {
    fs::path pdf;
    std::string name, text;
  } cases[] = {{scan.page_pdf, "typed", "Harbour lanterns\n\nwere polished\n\nin March by the keepers\n"},
               {title, "title", "Chapter One\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir out("out");
    test::Lines lines;
    Paths made = ocr_task({c.pdf}, options(out.path(), "Searchable PDF"), lines.sink());
    made.push_back(ocr_task({c.pdf}, options(out.path(), "Text file (.txt)"), lines.sink()).at(0));
    EXPECT_FALSE(fs::exists(scan.dir / "runs"));
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(test::pdf_pages(made[0]), 1);
    // Its words once, as they were.
    EXPECT_EQ(test::pdf_words(made[0]), test::pdf_words(c.pdf));
    EXPECT_EQ(test::output_of({"/bin/cat", made[1].string()}), c.text);
  }
}

TEST(OcrTask, ALanguageThatIsMissingOrNoCodeIsRefusedWithItsSentence) {
  if (!find_tesseract()) GTEST_SKIP() << "Tesseract is not installed";
  Scan scan;
  test::TempDir out("out");
  struct Case {
    std::string lang, sentence;
  } cases[] = {
      {"xyz", "Tesseract couldn't read page 1 of scan.pdf - is the language 'xyz' installed?"},
      {"../eng", "'../eng' isn't a Tesseract language code - use codes like eng or deu+eng."},
  };
  for (const auto& c : cases) {
    try {
      ocr_task({scan.pdf}, options(out.path(), "Searchable PDF", c.lang), [](const std::string&) {});
      ADD_FAILURE() << c.lang << ": no ToolError";
    } catch (const ToolError& e) {
      EXPECT_EQ(e.what(), c.sentence);
    }
  }
  EXPECT_TRUE(test::names_in(out.path()).empty());
}

}  // namespace
}  // namespace oz
