/*
 * Drives the annotate call on generated PDFs and checks what it leaves behind: the answer record,
 * the undo list, the page layout, and the saved file as other readers see it. The usual path is
 * open, annotate, save_copy, then checker_output on the copy with a MuPDF or Poppler tool; two
 * tests compare pixels instead. Geometry goes in as points on the page as shown, y from the top,
 * so turned pages get the same numbers as upright ones. Tests that loop over documents close each
 * one before opening the next.
 */
#include <gtest/gtest.h>

#include "document/model/pdf_model.h"
#include "editing/link_address.h"
#include "base/safe.h"
#include "tests/editing/edit_fixture.h"
#include "tests/editing/grey_page.h"
#include "tests/support/pdf_fixtures.h"

namespace oz::test {
namespace {

using Annotate = EditCalls;

// The call takes its arguments by position: page, kind, geometry, style. A refusal comes back as a
// record with an error key, not as an exception.
Record annotate(EditCalls& t, const std::string& kind, Record geom, Record style = Record::object(), int page = 0) {
  return t.call("annotate", Record::array({page, kind, geom, style}));
}

// Every kind on an upright and a turned page: one undo step, the right answer, and the
// annotation in the saved file as another reader sees it.
struct KindCase {
  const char* kind;
  Record geom;
  const char* status;
  // Text that tells the kind apart, which need not be a subtype: an arrow is looked for by its
  // line ending, since /Line would also match a plain line, and a link by its completed address.
  const char* subtype;  // in the saved file, as mutool shows it
};

TEST_F(Annotate, EveryKindIsOneUndoStepAndSurvivesSaving) {
  // Some inputs are untidy and must still pass: the ink has a one-point stroke next to a real one,
  // the texts carry outer spaces, and the link address has no scheme.
  const std::vector<KindCase> cases = {
      {"highlight", {{"rects", {{72, 60, 200, 72}, {72, 80, 180, 92}}}}, "Highlighted.", "/Highlight"},
      {"underline", {{"rect", {72, 60, 200, 72}}}, "Underlined.", "/Underline"},
      {"strikeout", {{"rect", {72, 60, 200, 72}}}, "Struck through.", "/StrikeOut"},
      {"ink", {{"strokes", {{{100, 100}, {150, 140}, {200, 120}}, {{300, 300}}}}}, "Drawing added.", "/Ink"},
      {"rect", {{"rect", {100, 200, 200, 260}}}, "Box added.", "/Square"},
      {"ellipse", {{"rect", {100, 200, 200, 260}}}, "Ellipse added.", "/Circle"},
      {"line", {{"p1", {50, 50}}, {"p2", {300, 90}}}, "Line added.", "/Line"},
      {"arrow", {{"p1", {50, 50}}, {"p2", {300, 90}}}, "Arrow added.", "/OpenArrow"},
      {"textbox", {{"pt", {120, 300}}, {"text", "Hello box  "}}, "Text added.", "/FreeText"},
      {"note", {{"pt", {400, 100}}, {"text", "  a note "}}, "Note added.", "/Text"},
      {"link", {{"rect", {72, 400, 200, 420}}, {"uri", "example.com/x"}}, "Link added.", "https://example.com/x"},
  };
  for (int rotation : {0, 90}) {
    for (const KindCase& c : cases) {
      SCOPED_TRACE(std::string(c.kind) + " at " + std::to_string(rotation));
      open(rotated_pdf(rotation), std::string(c.kind) + std::to_string(rotation) + ".pdf");
      Record done = annotate(*this, c.kind, c.geom);
      ASSERT_EQ(done.value("status", ""), c.status) << done.dump();
      EXPECT_EQ(done["changed"], Record::array({0}));
      EXPECT_EQ(undo_steps(), 1u);
      auto file = save_copy(std::string(c.kind) + std::to_string(rotation) + "-saved.pdf");
      EXPECT_NE(checker_output({"mutool", "show", file.string(), "grep"}).find(c.subtype), std::string::npos);
      call("close_document");
    }
  }
}

TEST_F(Annotate, MarkupAnswersItsXrefAndColours) {
  open(plain_pdf(1));
  Record yellow = annotate(*this, "highlight", {{"rect", {72, 60, 200, 72}}});
  Record red = annotate(*this, "highlight", {{"rect", {72, 80, 200, 92}}}, {{"color", "#f00"}});
  Record under = annotate(*this, "underline", {{"rect", {72, 100, 200, 112}}});
  Record layout = call("page_layout", Record::array({0}));
  ASSERT_EQ(layout["annots"].size(), 3u) << layout.dump();
  EXPECT_EQ(layout["annots"][0]["xref"], yellow["xref"]);
  EXPECT_EQ(layout["annots"][0]["color"], "#ffd91a");
  EXPECT_EQ(layout["annots"][1]["color"], "#ff0000");
  EXPECT_EQ(layout["annots"][2]["color"], "#000000");
  EXPECT_EQ(layout["annots"][0]["kind"], "highlight");
  EXPECT_EQ(layout["annots"][0]["markup"], true);
  // The keys are gathered in iteration order, which must be the order they were added: sorted keys
  // would end in changed, status, xref and fail the last check.
  std::vector<std::string> keys;
  for (auto& [k, v] : red.items()) keys.push_back(k);
  ASSERT_GE(keys.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(keys.end() - 3, keys.end()), (std::vector<std::string>{"status", "changed", "xref"}));
  (void)under;
}

// Refusals come before the snapshot: the document, its undo list and dirty flag stay.
TEST_F(Annotate, RefusalsChangeNothing) {
  struct Refusal {
    const char* kind;
    Record geom;
    const char* error;
  };
  // The areas fail by one side only: the first highlight area is 72.4 - 72 = 0.4 wide though 30
  // tall, the second 0.5 tall though 128 wide, the crop 0.5 wide though 290 tall. The last two
  // rows have a word in place of a number and a missing p2, and both get the general message.
  const std::vector<Refusal> refusals = {
      {"highlight", {{"rects", {{72, 60, 72.4, 90}, {72, 60, 200, 60.5}}}}, "Drag across some text first."},
      {"ink", {{"strokes", {{{100, 100}}, Record::array()}}}, "Draw a little longer line."},
      {"textbox", {{"pt", {10, 10}}, {"text", "  \n "}}, "Type some text first."},
      {"note", {{"pt", {10, 10}}, {"text", " \t"}}, "Type a note first."},
      {"link", {{"rect", {0, 0, 50, 50}}, {"uri", "   "}}, "Type the web address for the link."},
      {"crop", {{"rect", {10, 10, 10.5, 300}}}, "Drag across the part of the page to keep."},
      {"stamp-of-nothing", Record::object(), "Unknown tool."},
      {"rect", {{"rect", {0, 0, "wide", 5}}}, SOMETHING_WRONG},
      {"line", {{"p1", {0, 0}}}, SOMETHING_WRONG},
  };
  // One document serves the whole list, so a step or dirty flag left by one refusal would also
  // show in the rows after it.
  open(plain_pdf(1));
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.kind);
    Record answer = annotate(*this, r.kind, r.geom);
    EXPECT_EQ(answer.value("error", ""), r.error);
    EXPECT_EQ(undo_steps(), 0u);
    EXPECT_EQ(call("document_info")["dirty"], false);
  }
  EXPECT_EQ(annotate(*this, "rect", {{"rect", {0, 0, 5, 5}}}, Record::object(), 1)["error"], "That page doesn't exist.");
  call("close_document");
  EXPECT_EQ(annotate(*this, "rect", {{"rect", {0, 0, 5, 5}}})["error"], "No document is open.");
}

TEST_F(Annotate, CropWritesTheCropBoxAsShown) {
  open(rotated_pdf(90, 600, 800));
  Record done = annotate(*this, "crop", {{"rect", {100, 50, 500, 350}}});
  EXPECT_EQ(done["status"], "Page 1 cropped.");
  // Shown as 400 x 300, still turned.
  EXPECT_EQ(done["pages"][0], (Record{{"w", 400.0}, {"h", 300.0}, {"rot", 90}}));
  auto file = save_copy();
  // pdfinfo gives the box in the unturned page's own space, with y from the bottom. At 90 degrees
  // shown (x, y) is page (y, 800 - x) from the top, so (100, 50) becomes (50, 700) and (500, 350)
  // becomes (350, 300). Flipping y gives 800 - 700 = 100 and 800 - 300 = 500, hence 50 100 350
  // 500.
  EXPECT_NE(checker_output({"pdfinfo", "-box", file.string()}).find("CropBox:            50.00   100.00   350.00   500.00"),
            std::string::npos)
      << checker_output({"pdfinfo", "-box", file.string()});
}

TEST_F(Annotate, TextBoxInABoldFaceIsDrawnUprightInThatFace) {
  for (int rotation : {0, 90, 180, 270}) {
    SCOPED_TRACE(rotation);
    open(rotated_pdf(rotation), "box" + std::to_string(rotation) + ".pdf");
    Record done = annotate(*this, "textbox", {{"pt", {100, 120}}, {"text", "Bold words\nsecond"}},
                           {{"font", "Helvetica Bold"}, {"size", 10}});
    ASSERT_EQ(done.value("status", ""), "Text added.") << done.dump();
    Record box = call("page_layout", Record::array({0}))["annots"][0];
    EXPECT_EQ(box["kind"], "text box");
    // The clicked point is the box's top left corner as shown, at each of the four rotations.
    EXPECT_EQ(box["rect"][0], 100.0);
    EXPECT_EQ(box["rect"][1], 120.0);
    // Two lines at size 10: 10 x 1.3 x 2 + 6.
    EXPECT_NEAR(box["rect"][3].get<double>() - box["rect"][1].get<double>(), 32.0, 0.01);
    auto file = save_copy("box" + std::to_string(rotation) + "-saved.pdf");
    // The structured text output names the font, the line direction and the characters after the
    // page's own turn is applied, so a box drawn for the unturned page would show another dir
    // here.
    std::string text = checker_output({"mutool", "draw", "-F", "stext", "-o", "-", file.string(), "1"});
    EXPECT_NE(text.find("Helvetica-Bold"), std::string::npos) << text;
    EXPECT_NE(text.find("dir=\"1 0\""), std::string::npos) << "reads left to right as shown";
    EXPECT_NE(text.find("c=\"B\""), std::string::npos);
    call("close_document");
  }
}

// Letters outside Windows-1252 are drawn, not turned into question marks.
TEST_F(Annotate, TextBoxWritesPolishLetters) {
  open(rotated_pdf(0), "polish.pdf");
  Record done = annotate(*this, "textbox", {{"pt", {100, 120}}, {"text", "Łódź i Kraków"}}, {{"size", 12}});
  ASSERT_EQ(done.value("status", ""), "Text added.") << done.dump();
  auto file = save_copy("polish-saved.pdf");
  std::string text = checker_output({"mutool", "draw", "-F", "text", "-o", "-", file.string(), "1"});
  EXPECT_NE(text.find("Łódź i Kraków"), std::string::npos) << text;
  // Ł and ź are missing from Windows-1252 while ó is in it, so a loss in that encoding would leave
  // exactly ?ód? behind.
  EXPECT_EQ(text.find("?ód?"), std::string::npos) << text;
}

// A text box is as wide as its text in the face that draws it (one Helvetica lacks letters
// for), so Poppler shows its end inside the box.
TEST_F(Annotate, TextBoxesFitTheFaceThatDrawsThem) {
  for (const char* text : {"Done \u2713\u2713\u2713\u2713 end", "\u5ba2\u6237\u670d\u52a1\u90e8\u95e8\u8d1f\u8d23",
                           "Za\u017c\u00f3\u0142\u0107 g\u0119\u015bl\u0105", "\u05d3\u05d5\u05d3 \u05db\u05d4\u05df",
                           "\u0645\u062d\u0645\u062f \u0623\u062d\u0645\u062f", "\u0930\u093e\u0939\u0941\u0932 \u0936\u0930\u094d\u092e\u093e"}) {
    SCOPED_TRACE(text);
    open(rotated_pdf(0), "fit.pdf");
    ASSERT_EQ(annotate(*this, "textbox", {{"pt", {100, 620}}, {"text", text}}, {{"size", 16}}).value("status", ""), "Text added.");
    Record layout = call("page_layout", Record::array({0}));
    Record rect = layout["annots"][0]["rect"];
    // Box coordinates are used as pixel positions below, which holds only while the grey page has
    // one pixel per point.
    Grey g = grey_page(save_copy("fit-saved.pdf"));
    double x0 = rect[0].get<double>(), y0 = rect[1].get<double>(), x1 = rect[2].get<double>(), y1 = rect[3].get<double>();
    int right = 0;  // the text's last dark pixel, looked for past the box too
    // The rows start one below the top edge, and the columns run up to 60 pixels past the right
    // edge so that text spilling out is seen; g.w keeps the scan on the page.
    for (int y = int(y0) + 1; y < int(y1); ++y)
      for (int x = int(x0); x < int(x1) + 60 && x < g.w; ++x)
        if (g.dark(x, y)) right = std::max(right, x);
    // For a box ending at x = 200 the last dark pixel must lie between 188 and 199. A page with no
    // dark pixel leaves right at 0 and fails the second check.
    EXPECT_LT(right, x1 - 1) << "the text's end is not cut by the box";
    EXPECT_GT(right, x1 - 12) << "nor the box much wider";
    call("close_document");
  }
}

// Letters that join, reorder or run right to left are shaped and kept in reading order: other
// readers read each box back as typed, on an upright and a turned page, from embedded faces.
TEST_F(Annotate, TextBoxesShapeRightToLeftAndIndianScripts) {
  struct Case {
    const char* script;
    const char* text;
    bool mupdf_reads;  // MuPDF 1.21 skips the /ActualText Indian scripts read back through
  };
  const Case cases[] = {{"Hebrew", "\u05d3\u05d5\u05d3 \u05db\u05d4\u05df", true},
                        {"Arabic", "\u0645\u062d\u0645\u062f \u0623\u062d\u0645\u062f", true},
                        {"Hindi", "\u0930\u093e\u0939\u0941\u0932 \u0936\u0930\u094d\u092e\u093e", false},
                        {"Pointed Hebrew", "\u05e9\u05b8\u05c1\u05dc\u05d5\u05b9\u05dd", true},
                        {"Arabic ligatures", "\u0639\u064e\u0628\u0652\u062f\u064f \u0627\u0644\u0644\u0647", true}};
  // Readers may wrap right-to-left runs in invisible direction marks, which would break an exact
  // search. Each listed mark is cut out by its UTF-8 length, and the search begins again from the
  // start until none is left.
  auto plain = [](std::string text) {
    for (const char* mark : {"\u202a", "\u202b", "\u202c", "\u202d", "\u202e", "\u200e", "\u200f", "\u2066", "\u2067", "\u2068", "\u2069"})
      for (size_t at; (at = text.find(mark)) != std::string::npos;) text.erase(at, std::string(mark).size());
    return text;
  };
  for (int turn : {0, 90}) {
    open(blank_pdf(turn), "shaped.pdf");
    int y = 100;
    for (const Case& c : cases) {
      Record done = annotate(*this, "textbox", {{"pt", {100, y}}, {"text", c.text}}, {{"size", 14}});
      ASSERT_EQ(done.value("status", ""), "Text added.") << c.script << done.dump();
      y += 60;
    }
    auto file = save_copy("shaped-saved.pdf");
    std::string poppler = plain(checker_output({"pdftotext", "-enc", "UTF-8", file.string(), "-"}));
    std::string mupdf = plain(checker_output({"mutool", "draw", "-q", "-F", "txt", "-o", "-", file.string(), "1"}));
    for (const Case& c : cases) {
      EXPECT_NE(poppler.find(c.text), std::string::npos) << turn << " " << c.script << ": " << poppler;
      if (c.mupdf_reads) {
        EXPECT_NE(mupdf.find(c.text), std::string::npos) << turn << " " << c.script << ": " << mupdf;
      }
    }
    std::string fonts = checker_output({"pdffonts", file.string()});
    for (const char* face : {"Hebrew", "Arabic", "Devanagari"}) {
      size_t at = fonts.find(face);
      ASSERT_NE(at, std::string::npos) << face << fonts;
      // Cuts the row from the face name to the line's end, so that another font's columns can't
      // satisfy the check. The three yes values are the pdffonts columns emb, sub and uni.
      std::string row = fonts.substr(at, fonts.find('\n', at) - at);
      EXPECT_NE(row.find(" yes yes yes"), std::string::npos) << "embedded, cut and reading back: " << row;
    }
    call("close_document");
  }
}

// The note's icon stands with its top left corner at the click, as the page is shown,
// whichever way the page is turned.
TEST_F(Annotate, NoteIconLandsAtTheClickOnTurnedPages) {
  for (int rotation : {0, 90, 180, 270}) {
    SCOPED_TRACE(rotation);
    std::string name = "note" + std::to_string(rotation);
    open(rotated_pdf(rotation), name + ".pdf");
    // The file on disk still lacks the note, so this is the picture to compare with; only the
    // saved copy has it.
    PixmapPtr before = PdfModel(dir / (name + ".pdf")).render(0, 1);
    ASSERT_EQ(annotate(*this, "note", {{"pt", {100, 120}}, {"text", "here"}}).value("status", ""), "Note added.");
    PixmapPtr after = PdfModel(save_copy(name + "-saved.pdf")).render(0, 1);
    fz_context* ctx = mu_ctx();
    int w = fz_pixmap_width(ctx, after.get()), h = fz_pixmap_height(ctx, after.get());
    // Sizes and stride are taken from the second picture and used to index both, so both renders
    // must have the same page size, scale and pixel format.
    int n = fz_pixmap_components(ctx, after.get()), stride = fz_pixmap_stride(ctx, after.get());
    const unsigned char *a = fz_pixmap_samples(ctx, before.get()), *b = fz_pixmap_samples(ctx, after.get());
    int x0 = w, y0 = h;
    // Finds the left and top limits of the changed area. Only the first colour component is
    // compared, and a difference of 40 or less is ignored. With no difference the limits stay at
    // the far corner.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (std::abs(int(a[y * stride + x * n]) - int(b[y * stride + x * n])) > 40) {
          x0 = std::min(x0, x);
          y0 = std::min(y0, y);
        }
    EXPECT_NEAR(x0, 100, 3);
    EXPECT_NEAR(y0, 120, 3);
    call("close_document");
  }
}

TEST_F(Annotate, LinkAddressesAreCompleted) {
  EXPECT_EQ(clean_link_address("  ann@example.com "), "mailto:ann@example.com");
  EXPECT_EQ(clean_link_address("example.com/a/b"), "https://example.com/a/b");
  EXPECT_EQ(clean_link_address("ftp://files.example.com"), "ftp://files.example.com");
  EXPECT_EQ(clean_link_address("mailto:bob@example.com"), "mailto:bob@example.com");
  open(plain_pdf(1));
  annotate(*this, "link", {{"rect", {72, 400, 200, 420}}, {"uri", "ann@example.com"}});
  Record links = call("page_layout", Record::array({0}))["links"];
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0]["uri"], "mailto:ann@example.com");
  EXPECT_EQ(links[0]["rect"], Record::array({72.0, 400.0, 200.0, 420.0}));
  auto file = save_copy();
  EXPECT_NE(checker_output({"pdfinfo", "-url", file.string()}).find("mailto:ann@example.com"), std::string::npos);
}

}  // namespace
}  // namespace oz::test
