/*
 * Checks how PdfModel opens, reports on and draws PDFs, from missing, junk and damaged files to
 * pages that ask for far too many pixels. Most tests write a small PDF into a TempDir, open a
 * model on it and compare what the model answers with numbers known from the way the PDF was
 * built. Some change or inspect the document through MuPDF behind the model's back, to see that
 * the model's answers follow the document itself. The drawing tests also bound pixel counts and
 * the memory left in use.
 */
#include <gtest/gtest.h>
#include <malloc.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "document/model/pdf_model.h"
#include "document/mupdf/mu_pdf.h"
#include "base/errors.h"
#include "tests/document/model_test_util.h"
#include "tests/document/raw_pdf.h"
#include "tests/support/pdf_fixtures.h"
#include "tests/support/temp_dir.h"

namespace oz {
namespace {

using test::put_file;
using test::TempDir;

// A missing file must surface as std::system_error; a FileDataError would escape this catch and
// fail the test, so callers can tell "not there" from "not a PDF".
TEST(Open, MissingFileIsENOENT) {
  TempDir dir;
  try {
    PdfModel model(dir / "nothing.pdf");
    FAIL() << "opened a missing file";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), ENOENT);
  }
}

TEST(Open, GarbageIsFileDataErrorAndDamagedXrefIsRepaired) {
  TempDir dir;
  EXPECT_THROW(PdfModel(put_file(dir.path(), "junk.pdf", "this is not a PDF, only words")), FileDataError);
  EXPECT_THROW(PdfModel(put_file(dir.path(), "empty.pdf", "")), FileDataError);
  PdfModel damaged(put_file(dir.path(), "damaged.pdf", test::damaged_xref_pdf()));
  EXPECT_EQ(damaged.page_count(), 3);
  // Index 2 is the last of the three pages: drawing it shows that the repair recovered page
  // objects and not just the count.
  EXPECT_FALSE(damaged.render_png(2, 0.5).empty());
}

// Cut short before the page tree, by hand and from a real writer's file: no page can be found.
TEST(Open, APdfWithNoPageToBeFoundIsRefusedAsDamaged) {
  TempDir dir;
  // Cutting this file before object 2 leaves a catalog whose /Pages points at nothing.
  std::string by_hand = test::raw_pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                       "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"});
  std::string written = test::plain_pdf(3);
  std::string protected_file = test::protected_pdf("pw", 2);
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"by hand", by_hand.substr(0, by_hand.find("2 0 obj"))},
      {"written", written.substr(0, written.find("/Type/Pages") - 12)},
      {"counting a page it hasn't", test::raw_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 2 >>",
                                                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"})},
  };
  // The last case is not cut at all: its /Count promises 2 pages while /Kids holds one, and that
  // must be refused as well.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(PdfModel(put_file(dir.path(), "cut.pdf", c.bytes)), FileDataError);
  }
  // With a password in the way, the damage may show in the constructor or only once authenticate()
  // has run, so the lambda covers both and either may throw.
  std::string cut_locked = protected_file.substr(0, protected_file.find("/Type/Pages") - 12);
  auto open_with_password = [&] {
    PdfModel locked(put_file(dir.path(), "locked.pdf", cut_locked));
    if (locked.needs_password()) locked.authenticate("pw");
  };
  EXPECT_THROW(open_with_password(), FileDataError);
}

TEST(Open, DocumentRecordFacts) {
  TempDir dir;
  PdfModel plain(put_file(dir.path(), "plain.pdf", test::plain_pdf(1)));
  EXPECT_EQ(plain.title(), "");
  EXPECT_FALSE(plain.has_forms());
  EXPECT_EQ(plain.signature_count(), 0);

  PdfModel form(put_file(dir.path(), "form.pdf", test::form_pdf()));
  EXPECT_TRUE(form.has_forms());
  EXPECT_EQ(form.signature_count(), 0);

  PdfModel signed_doc(put_file(dir.path(), "signed.pdf", test::signed_pdf()));
  EXPECT_TRUE(signed_doc.has_forms());
  EXPECT_EQ(signed_doc.signature_count(), 1);

  // The title was already read as empty above, so this write, made past the model, shows that
  // title() looks at the document again and does not repeat an earlier answer.
  mu_try([&](fz_context* ctx) noexcept {
    pdf_obj* info = pdf_dict_put_dict(ctx, pdf_trailer(ctx, plain.doc()), PDF_NAME(Info), 1);
    pdf_dict_put_text_string(ctx, info, PDF_NAME(Title), "Quarterly report");
  });
  EXPECT_EQ(plain.title(), "Quarterly report");
  // Long enough that reading it through a small fixed buffer would return it cut.
  std::string long_title(3000, 't');
  mu_try([&](fz_context* ctx) noexcept {
    pdf_obj* info = pdf_dict_get(ctx, pdf_trailer(ctx, plain.doc()), PDF_NAME(Info));
    pdf_dict_put_text_string(ctx, info, PDF_NAME(Title), long_title.c_str());
  });
  EXPECT_EQ(plain.title(), long_title);
}

// Signatures and forms are read from the AcroForm's field tree, each field once however the
// tree names it; a page's links are no field.
TEST(Open, SignedFieldsAreCountedFromTheFieldTree) {
  // Objects 1 to 4 are the same in every case, so the first object in `more` is number 5, the next
  // 6 and so on; the references in the cases rely on that. Object 4 is the link that must not pass
  // for a field.
  auto with_fields = [](const std::string& fields, std::vector<std::string> more) {
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + fields + "] >> >>",
                                        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R] >>",
                                        "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] >>"};
    objects.insert(objects.end(), more.begin(), more.end());
    return test::raw_pdf(objects);
  };
  const std::string widget = "/Subtype /Widget /Rect [0 0 10 10]";
  const std::string signature = "<< /Type /Sig >>";
  // A signature counts per field with a signed value. Two widgets under one /V give 1. Two kids
  // with their own /V give 2, though they share signature object 8, take /FT from their parent and
  // that parent is listed twice. In the loop, object 6 names its parent 5 as a kid, so the walk
  // has to stop at fields already seen and still count 6 once.
  struct Case {
    const char* name;
    std::string bytes;
    bool forms;
    int signatures;
  } cases[] = {
      {"no form, only a link", with_fields("", {}), false, 0},
      {"a signed field with two widgets",
       with_fields("5 0 R", {"<< /FT /Sig /T (s) /V 8 0 R /Kids [6 0 R 7 0 R] >>", "<< " + widget + " /Parent 5 0 R >>",
                             "<< " + widget + " /Parent 5 0 R >>", signature}),
       true, 1},
      {"an unsigned signature field", with_fields("5 0 R", {"<< /FT /Sig /T (s) " + widget + " >>"}), true, 0},
      {"signed kids of one parent, listed twice",
       with_fields("5 0 R 5 0 R", {"<< /FT /Sig /T (p) /Kids [6 0 R 7 0 R] >>", "<< /T (a) /V 8 0 R " + widget + " /Parent 5 0 R >>",
                                   "<< /T (b) /V 8 0 R " + widget + " /Parent 5 0 R >>", signature}),
       true, 2},
      {"a field tree that loops",
       with_fields("5 0 R", {"<< /T (p) /Kids [6 0 R] >>", "<< /T (k) /FT /Sig /V 7 0 R /Kids [5 0 R] /Parent 5 0 R >>", signature}),
       true, 1},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PdfModel model(put_file(dir.path(), "fields.pdf", c.bytes));
    EXPECT_EQ(model.has_forms(), c.forms);
    EXPECT_EQ(model.signature_count(), c.signatures);
  }
}

// What MuPDF read is dropped only while the document is as read from its file: a change made
// with or without an undo step, a new document and a held page all keep theirs.
TEST(Open, ReadObjectsAreLetGoOnlyWhileNothingChanged) {
  TempDir dir;
  auto file = put_file(dir.path(), "plain.pdf", test::rotated_pdf(0, 600, 800));
  auto turned = [](PdfModel& model) { return model.shown_sizes().at(0).rot; };
  // As many pages drawn as it takes for the objects to be let go.
  auto let_go = [](PdfModel& model) {
    for (int k = 0; k < PdfModel::kPagesPerLetGo; ++k) model.let_go_of_read_objects();
  };
  PdfModel unchanged(file);
  // The same bytes after letting go show that the dropped objects can be read from the file again.
  std::string drawn = unchanged.render_png(0, 0.2);
  let_go(unchanged);
  EXPECT_EQ(unchanged.render_png(0, 0.2), drawn);
  EXPECT_EQ(unchanged.shown_size(0).w, 600);

  // Letting go both before and after the turn checks that rotate() works on a document whose
  // objects were dropped, and that the 90 isn't replaced by the file's 0.
  PdfModel stepped(file);
  let_go(stepped);
  stepped.rotate(0, 90);
  let_go(stepped);
  EXPECT_EQ(turned(stepped), 90);

  // Written straight into the page object, so no undo step tells of the change; dropping the
  // objects here would bring back the file's rotation.
  PdfModel raw(file);
  mu_try([&](fz_context* ctx) noexcept { pdf_dict_put_int(ctx, pdf_lookup_page_obj(ctx, raw.doc(), 0), PDF_NAME(Rotate), 180); });
  let_go(raw);
  EXPECT_EQ(turned(raw), 180);
  EXPECT_EQ(raw.shown_size(0).rot, 180);

  // The held page's object is read after the letting go, so it must still be alive then.
  PdfModel held(file);
  pdf_page* page = held.hold_page(0);
  let_go(held);
  EXPECT_EQ(mu_call([&](fz_context* ctx) noexcept { return pdf_to_int(ctx, pdf_dict_get(ctx, page->obj, PDF_NAME(Rotate))); }), 0);

  // A new document has no file to read its objects from again: once dropped, its one page would be
  // lost.
  PdfModel blank;
  let_go(blank);
  EXPECT_EQ(blank.page_count(), 1);
  EXPECT_FALSE(blank.render_png(0, 0.2).empty());
}

// rfind with position 0 compares the start only, where find would search the whole string.
bool is_png(const std::string& bytes) { return bytes.rfind("\x89PNG\r\n\x1a\n", 0) == 0; }

TEST(Render, RgbWithoutAlphaAtTheZoom) {
  TempDir dir;
  // A quarter turn shows the 600 x 800 page as 800 x 600, so zoom 0.5 gives 400 x 300.
  PdfModel model(put_file(dir.path(), "r90.pdf", test::rotated_pdf(90, 600, 800)));
  PixmapPtr pixmap = model.render(0, 0.5);
  EXPECT_EQ(pixmap->n, 3);
  EXPECT_EQ(pixmap->alpha, 0);
  EXPECT_EQ(pixmap->w, 400);
  EXPECT_EQ(pixmap->h, 300);
  EXPECT_TRUE(is_png(model.render_png(0, 0.2)));
  std::string jpeg = model.render_jpeg(0, 0.2, 80);
  EXPECT_EQ(jpeg.rfind("\xff\xd8\xff", 0), 0u);

  // 72 dots per inch is one pixel per point, hence 800 x 600 below. The size is checked only when
  // the `file` program runs; run_tool answers 127 where it isn't installed.
  model.export_png(0, dir / "page.png", 72);
  auto info = test::run_tool({"file", (dir / "page.png").string()});
  if (info.code == 0) {
    EXPECT_NE(info.output.find("800 x 600"), std::string::npos) << info.output;
  }
}

// Each thread its own model and its own MuPDF context clone, at the same time.
TEST(Render, TwoThreadsRenderTheirOwnModels) {
  TempDir dir;
  auto file = put_file(dir.path(), "plain.pdf", test::plain_pdf(4));
  std::string expected = PdfModel(file).render_png(1, 1.0);
  std::string results[2];
  // Each thread writes its own slot of `results`, which is read only after both joins, so no lock
  // is needed. The rounds make the drawings likely to overlap.
  auto work = [&](int k) {
    PdfModel model(file);
    for (int round = 0; round < 5; ++round) results[k] = model.render_png(1, 1.0);
  };
  std::thread a(work, 0), b(work, 1);
  a.join();
  b.join();
  EXPECT_EQ(results[0], expected);
  EXPECT_EQ(results[1], expected);
}

// `page_entries` go into the page dictionary, object 3; `content` becomes its content stream,
// object 4.
std::string one_page_pdf(const std::string& page_entries, const std::string& content) {
  return test::raw_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R " + page_entries + " >>",
                        test::stream("", content)});
}

// However large the zoom or the page's /UserUnit, a drawn page has at most kMaxDrawnPixels
// and keeps its shape; below that it is drawn at the zoom asked, the unit counted.
TEST(Render, DrawnPagesStayWithinThePixelCap) {
  // A unit of 2 doubles 612 x 792 to 1224 x 1584. A unit of 30 would ask for 18360 x 23760, some
  // 436 million pixels, and has to be scaled down.
  struct Case {
    const char* entries;
    double zoom;
    int w, h;  // 0: capped
  } cases[] = {
      {"", 1, 612, 792},
      {"/UserUnit 2", 1, 1224, 1584},
      {"/UserUnit 30", 1, 0, 0},
      {"/UserUnit 30", 8, 0, 0},
      {"", 100, 0, 0},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.entries) + " zoom " + std::to_string(c.zoom));
    PdfModel model(put_file(dir.path(), "unit.pdf", one_page_pdf(c.entries, "0 0 1 rg 0 0 612 792 re f")));
    PixmapPtr pixmap = model.render(0, c.zoom);
    double pixels = double(pixmap->w) * pixmap->h;
    if (c.w) {
      EXPECT_EQ(pixmap->w, c.w);
      EXPECT_EQ(pixmap->h, c.h);
    } else {
      EXPECT_LE(pixels, kMaxDrawnPixels);
      // The lower bound matters too: a capped page should come out close to the cap, not merely
      // somewhere below it.
      EXPECT_GT(pixels, 0.99 * kMaxDrawnPixels);
      EXPECT_NEAR(double(pixmap->w) / pixmap->h, 612.0 / 792, 0.001);
    }
  }
}

// A picture of a few bytes may declare 65535 x 65535 pixels: MuPDF is refused any block past
// a gigabyte, so the page is drawn as far as that picture and the app goes on.
TEST(Render, APictureDeclaringBillionsOfPixelsIsLeftOut) {
  // One byte past the gigabyte; the no_throw call answers a refusal with null.
  void* block = mu_call([](fz_context* ctx) noexcept { return fz_malloc_no_throw(ctx, (size_t(1) << 30) + 1); });
  EXPECT_EQ(block, nullptr);
  TempDir dir;
  // The blue square is painted first, then the picture is stretched over the whole page. It has
  // three bytes of data but declares about 12.9 billion, so the square stays visible only if the
  // picture is left out.
  std::string content = "0 0 1 rg 0 0 100 100 re f q 612 0 0 792 0 0 cm BI /W 65535 /H 65535 /CS /RGB /BPC 8 ID\nabc\nEI Q";
  PdfModel model(put_file(dir.path(), "huge.pdf", one_page_pdf("", content)));
  PixmapPtr pixmap = model.render(0, 1);
  ASSERT_EQ(pixmap->w, 612);
  ASSERT_EQ(pixmap->h, 792);
  // Pixmap rows run from the top while PDF counts from the bottom: row 782 of 792, column 10, lies
  // inside the square. Three bytes a pixel, red first, blue last.
  const unsigned char* bottom_left = pixmap->samples + (size_t(782) * pixmap->w + 10) * 3;
  EXPECT_EQ(bottom_left[0], 0);
  EXPECT_EQ(bottom_left[2], 255);
  EXPECT_FALSE(model.render_png(0, 0.2).empty());
}

// Pictures decoded for drawing stay with MuPDF for the next drawing, within a bound: going
// through a document of screenshots must not keep every one of them.
TEST(Render, PicturesKeptForTheNextDrawingStayWithinABound) {
#ifndef __GLIBC__
  GTEST_SKIP() << "reads glibc's allocator";
#else
  const int kPages = 30;  // 2 MB each when drawn
  TempDir dir;
  PdfModel model(put_file(dir.path(), "screenshots.pdf", test::screenshot_pdf(kPages)));
  // glibc counts blocks it maps on their own, as it does with large ones, in hblkhd and not in
  // uordblks; without the sum, big pictures could go unnoticed.
  auto in_use = [] {
    struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
  };
  // Drawing page 0 before measuring keeps what the first drawing sets up once out of the growth.
  model.render(0, 2);
  size_t before = in_use();
  for (int page = 1; page < kPages; ++page) model.render(page, 2);
  // The sizes are unsigned: without the min, memory that shrank would wrap round to a huge growth
  // instead of giving 0.
  size_t grown = in_use() - std::min(before, in_use());
  // The 29 pages drawn since `before` come to about 58 MB of pictures, so keeping them all would
  // break the 40 MB limit.
  EXPECT_LT(grown, size_t(40) << 20) << grown << " bytes kept after drawing " << kPages << " pages";
#endif
}

}  // namespace
}  // namespace oz
