/*
 * Checks how page_lines turns a page into lines of words, on a page built from raw text operators
 * and on a new model with a text box. The order of the lines, the byte span and rectangle of a
 * word, and the switch for annotation text are covered.
 */
#include "document/text/page_lines.h"

#include <gtest/gtest.h>

#include "document/annots/edits/annot_add.h"
#include "document/model/pdf_model.h"
#include "document/mupdf/mu_pdf.h"
#include "tests/document/text_pdf.h"

namespace oz {
namespace {

// Blocks drawn bottom first still read top to bottom; each word knows its bytes in its line.
TEST(PageLines, BlocksInReadingOrderWithEachWordsSpan) {
  test::TextPage page;
  page.w = 500;
  page.h = 300;
  page.content =
      "BT /F1 12 Tf 50 40 Td (Lower block) Tj ET\n"
      "BT /F1 12 Tf 300 150 Td (Middle right) Tj ET\n"
      "BT /F1 12 Tf 50 250 Td (Left top) Tj 0 -14 Td (second line) Tj ET\n";
  DocPtr doc = open_pdf_bytes(test::text_pdf(page));
  PagePtr p = load_page(doc.get(), 0);
  std::vector<PageLine> lines = page_lines(p.get());
  std::vector<std::string> texts;
  for (const PageLine& l : lines) texts.push_back(l.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"Left top", "second line", "Middle right", "Lower block"}));
  ASSERT_EQ(lines[0].words.size(), 2u);
  // Byte offsets into "Left top", end exclusive: the space is byte 4, so "top" takes 5 up to 8.
  EXPECT_EQ(lines[0].words[1].start, 5u);
  EXPECT_EQ(lines[0].words[1].end, 8u);
  EXPECT_LT(lines[0].words[0].rect.x1, lines[0].words[1].rect.x0);
  EXPECT_NEAR(lines[0].words[0].rect.x0, 50, 1);
  // The baseline is 260 from the top; the tolerance of 4 leaves room for the box to reach below
  // it.
  EXPECT_NEAR(lines[3].words[0].rect.y1, 300 - 40, 4) << "page space, y downwards";
}

TEST(PageLines, AnnotationLooksOnlyWhenAsked) {
  PdfModel model;
  add_textbox(model, 0, {60, 80}, "Typed on top", 12, {0, 0, 0});
  EXPECT_TRUE(page_lines(model.hold_page(0)).empty());
  std::vector<PageLine> lines = page_lines(model.hold_page(0), true);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "Typed on top");
}

}  // namespace
}  // namespace oz
