// Markups over a dragged rectangle: the words it meets, else the rectangle itself.
#include <gtest/gtest.h>

#include <algorithm>

#include "document/annots/edits/annot_add.h"
#include "document/annots/edits/annot_find.h"
#include "document/text/page_text.h"
#include "tests/document/model_test_util.h"
#include "tests/document/text_pdf.h"
#include "tests/support/temp_dir.h"

namespace oz::test {
namespace {

// Two lines of Helvetica 12 on a 400 x 400 page: baselines at page y 50 and 70.
std::string two_lines() {
  TextPage page;
  page.w = page.h = 400;
  page.content =
      "BT /F1 12 Tf 40 350 Td (alpha beta gamma) Tj ET\n"
      "BT /F1 12 Tf 40 330 Td (delta epsilon) Tj ET\n";
  return text_pdf(page);
}

class DragMarkup : public ::testing::Test {
 protected:
  // The words whose boxes came back, by their text.
  std::vector<std::string> words_of(const std::vector<Rect>& rects) {
    // Boxes are compared for exact equality, so the rects must come from the same reading of the
    // page. The words come back in page order, whatever the order of the rects.
    std::vector<std::string> found;
    for (const Word& w : page_words(read_page_text(model.page(0).get())))
      if (std::find(rects.begin(), rects.end(), w.rect) != rects.end()) found.push_back(w.text);
    return found;
  }
  // An annotation that is not found gives an empty list, so the size checks in the tests fail
  // instead of the calls below getting a null.
  std::vector<fz_quad> quads(int xref) {
    pdf_page* page = model.hold_page(0);
    pdf_annot* annot = find_annot(page, xref);
    std::vector<fz_quad> out;
    if (!annot) return out;
    int n = mu_call([&](fz_context* ctx) noexcept { return pdf_annot_quad_point_count(ctx, annot); });
    for (int k = 0; k < n; ++k)
      out.push_back(mu_call([&](fz_context* ctx) noexcept { return pdf_annot_quad_point(ctx, annot, k); }));
    return out;
  }

  // Declared before the model, which is opened from a file written into this folder.
  TempDir dir{"markup"};
  PdfModel model{put_file(dir.path(), "in.pdf", two_lines())};
};

TEST_F(DragMarkup, TheDragTakesTheWordsItMeets) {
  struct Case {
    const char* label;
    Rect drag;
    std::vector<std::string> words;
  } cases[] = {
      {"inside one word", {80, 44, 84, 48}, {"beta"}},
      {"across both lines", {75, 44, 80, 66}, {"beta", "epsilon"}},
      {"no height, through a word", {80, 46, 83, 46}, {"beta"}},
      {"dragged upwards and leftwards", {84, 48, 80, 44}, {"beta"}},
      {"blank paper", {200, 200, 250, 250}, {}},
  };
  // In Helvetica 12 "alpha " is 32.7 points wide, so beta runs from about x 72.7 to 96, and
  // epsilon starts near 69.4 on the line below. A drag from x 75 to 80 over both lines therefore
  // meets those two words and no others.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(words_of(words_in(model, 0, c.drag)), c.words);
  }
}

TEST_F(DragMarkup, OneAnnotationOverTheWordsOrTheDragAsOneStep) {
  // The drag that meets beta and epsilon: one annotation with a quad for each word, and one undo
  // step for the whole.
  int over_words = add_markup(model, 0, MarkupKind::highlight, {75, 44, 80, 66}, {1, 0.85, 0.1});
  EXPECT_EQ(quads(over_words).size(), 2u);
  EXPECT_EQ(model.undo_stack().size(), 1u);

  // Blank paper, and a drag too thin for add_markup_rects: the drag itself, nothing refused.
  for (Rect drag : {Rect{200, 200, 250, 230}, Rect{200, 300, 203, 300}}) {
    int xref = add_markup(model, 0, MarkupKind::underline, drag, {0, 0, 1});
    std::vector<fz_quad> q = quads(xref);
    ASSERT_EQ(q.size(), 1u);
    // The upper left and lower right corners must match the drag itself; the tolerance covers
    // rounding when the coordinates are stored.
    EXPECT_NEAR(q[0].ul.x, drag.x0, 0.01);
    EXPECT_NEAR(q[0].lr.y, drag.y1, 0.01);
  }
  // One step for the highlight and one for each of the two underlines.
  EXPECT_EQ(model.undo_stack().size(), 3u);

  struct Kind {
    MarkupKind kind;
    enum pdf_annot_type type;
  } kinds[] = {{MarkupKind::highlight, PDF_ANNOT_HIGHLIGHT},
               {MarkupKind::underline, PDF_ANNOT_UNDERLINE},
               {MarkupKind::strikeout, PDF_ANNOT_STRIKE_OUT},
               {MarkupKind::squiggly, PDF_ANNOT_SQUIGGLY}};
  // This drag lies inside alpha, which ends near x 69, so each kind is tried over a real word.
  for (Kind k : kinds) {
    int xref = add_markup(model, 0, k.kind, {40, 44, 60, 48}, {1, 0, 0});
    pdf_annot* annot = find_annot(model.hold_page(0), xref);
    ASSERT_NE(annot, nullptr);
    EXPECT_EQ(mu_call([&](fz_context* ctx) noexcept { return pdf_annot_type(ctx, annot); }), k.type);
  }
  int before = annot_count(model, 0);
  // Undo takes back only the last markup, the squiggly one, and leaves the others in place.
  model.undo();
  EXPECT_EQ(annot_count(model, 0), before - 1);

  auto saved = dir / "marked.pdf";
  model.save(saved);
  checked_tool({"qpdf", "--check", saved.string()});
}

}  // namespace
}  // namespace oz::test
