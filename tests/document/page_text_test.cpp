/*
 * Checks read_page_text and the helpers page_words and line_turn on pages generated from raw text
 * operators. Blocks hold lines, lines hold spans, and spans hold characters with their style and
 * position. Positions are in unrotated page space with y downwards, so the expected values are the
 * user space ones flipped by the page height. Most of the numbers below follow from the Td and Tm
 * operands in the page content.
 */
#include "document/text/page_text.h"

#include <gtest/gtest.h>

#include <map>

#include "document/mupdf/mu_pdf.h"
#include "tests/document/text_pdf.h"

namespace oz {
namespace {

// The document and page are let go on return, so the result must stand without them; tests still
// compare its font_ref values afterwards.
PageText text_of(const std::string& pdf) {
  DocPtr doc = open_pdf_bytes(pdf);
  PagePtr page = load_page(doc.get(), 0);
  return read_page_text(page.get());
}

// Two lines: a plain span then a bold red one on the first; a Times line below.
test::TextPage styled_page() {
  test::TextPage page;
  page.w = 400;
  page.h = 300;
  page.fonts = {{"F1", "Helvetica", ""}, {"F2", "Helvetica-Bold", ""}, {"F3", "Times-Roman", ""},
                {"F4", "Courier", ""}};
  page.content =
      "BT /F1 12 Tf 50 250 Td (Hello ) Tj 1 0 0 rg /F2 12 Tf (World) Tj ET\n"
      "BT 0 g /F3 10 Tf 50 230 Td (serif line) Tj ET\n"
      "BT /F4 9 Tf 50 100 Td (mono) Tj ET\n";
  return page;
}

TEST(PageText, SpansSplitByFontSizeColourAndCarryStyle) {
  PageText text = text_of(test::text_pdf(styled_page()));
  std::vector<TextSpan> spans;
  for (auto& b : text.blocks)
    for (auto& l : b.lines)
      for (auto& s : l.spans) spans.push_back(s);
  // The first line gives two spans, because font and colour change in the middle of it; the other
  // two lines give one each.
  ASSERT_EQ(spans.size(), 4u);

  EXPECT_EQ(spans[0].text, "Hello ");
  EXPECT_EQ(spans[0].size, 12);
  EXPECT_EQ(spans[0].color, 0u);
  EXPECT_EQ(spans[0].flags & kBold, 0);
  EXPECT_NEAR(spans[0].origin.x, 50, 0.01);
  EXPECT_NEAR(spans[0].origin.y, 50, 0.01);  // 300 - 250: page space, y downwards
  // The origin lies on the baseline, so the box reaches both above and below y = 50.
  EXPECT_LT(spans[0].bbox.y0, 50);
  EXPECT_GT(spans[0].bbox.y1, 50);

  EXPECT_EQ(spans[1].text, "World");
  // Colours are packed as 0xRRGGBB: "1 0 0 rg" becomes FF, 00, 00.
  EXPECT_EQ(spans[1].color, 0xFF0000u);
  EXPECT_NE(spans[1].flags & kBold, 0);
  // The trailing space belongs to the first span, so its box ends exactly where "World" starts.
  EXPECT_NEAR(spans[1].origin.x, spans[0].bbox.x1, 0.01);
  EXPECT_NE(spans[1].font_ref.get(), spans[0].font_ref.get());

  EXPECT_EQ(spans[2].text, "serif line");
  EXPECT_NE(spans[2].flags & kSerif, 0);
  EXPECT_EQ(spans[3].text, "mono");
  EXPECT_NE(spans[3].flags & kMono, 0);
  EXPECT_NE(spans[3].font.find("Courier"), std::string::npos);

  // Five letters and the trailing space.
  ASSERT_EQ(spans[0].chars.size(), 6u);
  EXPECT_EQ(spans[0].chars[1].c, U'e');
  EXPECT_GT(spans[0].chars[1].origin.x, spans[0].chars[0].origin.x);
}

// Every rotation and an offset media box give the same page-space text.
TEST(PageText, CoordinatesAreUnrotatedPageSpace) {
  test::TextPage base = styled_page();
  PageText upright = text_of(test::text_pdf(base));
  for (int rotation : {90, 180, 270}) {
    for (double offset : {0.0, 100.0}) {
      test::TextPage turned = base;
      turned.rotation = rotation;
      // Moving the media box and the text by the same amount must cancel out in page space.
      turned.x0 = offset;
      turned.y0 = offset;
      if (offset != 0) {
        // The same text, moved with the media box.
        turned.content = "1 0 0 1 100 100 cm\n" + base.content;
      }
      PageText text = text_of(test::text_pdf(turned));
      ASSERT_EQ(text.blocks.size(), upright.blocks.size()) << rotation;
      const TextSpan& a = upright.blocks[0].lines[0].spans[0];
      const TextSpan& b = text.blocks[0].lines[0].spans[0];
      EXPECT_NEAR(a.origin.x, b.origin.x, 0.01) << rotation << " " << offset;
      EXPECT_NEAR(a.origin.y, b.origin.y, 0.01) << rotation << " " << offset;
      EXPECT_NEAR(a.bbox.x1, b.bbox.x1, 0.01) << rotation;
      EXPECT_NEAR(a.bbox.y0, b.bbox.y0, 0.01) << rotation;
      // The text direction also leaves out the page's rotation, so the line counts as upright.
      EXPECT_EQ(line_turn(text.blocks[0].lines[0].dir), 0) << rotation;
    }
  }
}

TEST(PageText, WordsSplitAtUnicodeWhiteSpace) {
  test::TextPage page;
  page.w = 300;
  page.h = 200;
  // \240 is a no-break space in WinAnsi: it separates words too.
  page.content = "BT /F1 10 Tf 20 150 Td (one  two\240three) Tj 0 -14 Td (four) Tj ET\n";
  PageText text = text_of(test::text_pdf(page));
  std::vector<Word> words = page_words(text);
  // The double space between "one" and "two" must not yield an empty word.
  ASSERT_EQ(words.size(), 4u);
  EXPECT_EQ(words[0].text, "one");
  EXPECT_EQ(words[1].text, "two");
  EXPECT_EQ(words[2].text, "three");
  // Words are numbered from 0 within their line, so "three" is 2 and "four" below starts again at
  // 0.
  EXPECT_EQ(words[2].word, 2);
  EXPECT_EQ(words[3].text, "four");
  EXPECT_EQ(words[3].word, 0);
  // Whether the second line joins the first block or starts a new one is left open; either is
  // accepted.
  EXPECT_TRUE(words[3].line == 1 || words[3].block == 1);
  EXPECT_NEAR(words[0].rect.x0, 20, 0.01);
  EXPECT_LT(words[0].rect.x1, words[1].rect.x0);
  EXPECT_LT(words[0].rect.y1, words[3].rect.y1);
}

TEST(PageText, TurnedLinesReportTheirDirection) {
  test::TextPage page;
  page.w = 300;
  page.h = 300;
  page.content =
      "BT /F1 10 Tf 0 1 -1 0 100 50 Tm (up) Tj ET\n"
      "BT /F1 10 Tf 0 -1 1 0 200 250 Tm (down) Tj ET\n"
      "BT /F1 10 Tf -1 0 0 -1 250 280 Tm (flip) Tj ET\n";
  PageText text = text_of(test::text_pdf(page));
  // Keyed by the text of the line's first span, so the order of the lines doesn't matter.
  std::map<std::string, int> turns;
  for (auto& b : text.blocks)
    for (auto& l : b.lines) turns[l.spans[0].text] = line_turn(l.dir);
  // The matrix 0 1 -1 0 sends text up the page: (0, 1) in user space, (0, -1) with y downwards,
  // which counts as 90.
  EXPECT_EQ(turns["up"], 90);
  EXPECT_EQ(turns["down"], 270);
  EXPECT_EQ(turns["flip"], 180);
}

TEST(PageText, LineTurnTable) {
  // Directions go to the nearest quarter turn: (0.2, -0.9) is about 77 degrees, so 90, and (0.9,
  // -0.2) is about 13, so 0. A zero direction gives 0 too.
  struct Case {
    Point dir;
    int turn;
  } cases[] = {{{1, 0}, 0}, {{0, -1}, 90}, {{-1, 0}, 180}, {{0, 1}, 270}, {{0, 0}, 0},
               {{0.9, -0.2}, 0}, {{0.2, -0.9}, 90}, {{1, -1}, 0} /* 45 degrees: halves to even */};
  for (const Case& c : cases) EXPECT_EQ(line_turn(c.dir), c.turn) << c.dir.x << "," << c.dir.y;
}

}  // namespace
}  // namespace oz
