/*
 * Exercises writing text into a page and laying a paragraph out in rows. The writing tests build a
 * small PDF in memory, let use_font put a font among the page's resources and pass the PlacedFont
 * it returns to write_text_at. They then read the page's text back to compare position, size,
 * colour or turn, and one also asks pdftotext. The layout test needs no document, only a font to
 * measure with.
 */
#include "document/text/text_writer.h"

#include <gtest/gtest.h>

#include "document/mupdf/mu_pdf.h"
#include "document/text/page_text.h"
#include "document/text/unicode_text.h"
#include "tests/document/model_test_util.h"
#include "tests/document/text_pdf.h"
#include "tests/support/temp_dir.h"

namespace oz {
namespace {

struct WritablePage {
  // doc is declared before page because members are initialised in that order and destroyed in
  // reverse, and page is loaded from doc.
  DocPtr doc;
  PagePtr page;
  explicit WritablePage(const std::string& pdf) : doc(open_pdf_bytes(pdf)), page(load_page(doc.get(), 0)) {}
  PageText text() { return read_page_text(load_page(doc.get(), 0).get()); }
};

std::string all_text(const PageText& text) {
  std::string out;
  for (auto& b : text.blocks)
    for (auto& l : b.lines)
      for (auto& s : l.spans) out += s.text;
  return out;
}

TEST(TextWriter, WritesUnicodeAtTheBaselineOnEveryRotation) {
  for (int rotation : {0, 90, 270}) {
    test::TextPage fixture;
    fixture.rotation = rotation;
    // Old contents that leave a scaled, coloured state behind must not move the new text.
    fixture.content = "1 0 0 rg 2 0 0 2 0 0 cm BT /F1 10 Tf 10 10 Td (old) Tj ET";
    WritablePage pdf(test::text_pdf(fixture));
    // Ł and ź are not in WinAnsi, so this text needs an encoding that reaches past it.
    ResolvedFont font = builtin_for_text("helv", "", "Łódź");
    PlacedFont placed = use_font(pdf.page.get(), font);
    write_text_at(pdf.page.get(), placed, {100, 200}, U"Łódź", 12, {0, 0, 1});
    PageText text = pdf.text();
    const TextSpan* found = nullptr;
    for (auto& b : text.blocks)
      for (auto& l : b.lines)
        for (auto& s : l.spans)
          if (s.text == "Łódź") found = &s;
    ASSERT_NE(found, nullptr) << all_text(text);
    // The same point is expected at each rotation, so neither /Rotate nor the scale of 2 left by
    // the old contents may shift it.
    EXPECT_NEAR(found->origin.x, 100, 0.01);
    EXPECT_NEAR(found->origin.y, 200, 0.01);
    EXPECT_EQ(found->size, 12);
    EXPECT_EQ(found->color, 0x0000FFu);
  }
}

TEST(TextWriter, TurnedTextAndAnIndependentReader) {
  WritablePage pdf(test::text_pdf({}));
  PlacedFont placed = use_font(pdf.page.get(), builtin_for_text("helv", "", "Up"));
  write_text_at(pdf.page.get(), placed, {100, 500}, U"Up here", 10, {0, 0, 0}, 90);
  PageText text = pdf.text();
  ASSERT_FALSE(text.blocks.empty());
  EXPECT_EQ(line_turn(text.blocks[0].lines[0].dir), 90);
  EXPECT_EQ(text.blocks[0].lines[0].spans[0].text, "Up here");

  test::TempDir dir;
  auto file = dir / "w.pdf";
  test::write_bytes(file, write_pdf_bytes(pdf.doc.get(), snapshot_options()));
  test::ToolRun run = test::run_tool({"pdftotext", file.string(), "-"});
  EXPECT_EQ(run.code, 0);
  EXPECT_NE(run.output.find("Up here"), std::string::npos);
}

TEST(TextWriter, AResourceNameOfAnotherFontIsNotReused) {
  test::TextPage fixture;
  fixture.fonts = {{"helv", "Times-Roman"}};  // another program's /helv is Times
  fixture.content = "BT /helv 10 Tf 10 10 Td (x) Tj ET";
  WritablePage pdf(test::text_pdf(fixture));
  // /helv is taken by Times-Roman, so the new font goes in under a suffixed name and the old entry
  // stays for the text that uses it.
  PlacedFont first = use_font(pdf.page.get(), builtin_for_text("helv", "", "a"));
  EXPECT_EQ(first.resource, "helv_1");
  PlacedFont again = use_font(pdf.page.get(), builtin_for_text("helv", "", "a"));
  EXPECT_EQ(again.resource, "helv_1");  // the same font is reused under its name
}

TEST(TextLayout, RowsBreakCutAndJustify) {
  FontPtr font(mu_call([](fz_context* ctx) noexcept { return fz_new_base14_font(ctx, "Helvetica"); }));
  double w = text_width(font.get(), U"aaaa", 10);
  // The box is 8.8 letters a wide: "aaaa bb" fits, while the run of 13 fits in no row and has to
  // be cut.
  Rect box{0, 0, w * 2.2, 1000};
  auto layout = layout_paragraph(U"aaaa bb aaaaaaaaaaaaa c\nlast", font.get(), 10, box, 1.2, kAlignJustify, 0);
  ASSERT_TRUE(layout);
  std::vector<std::u32string> rows;
  for (auto& r : layout->rows) rows.push_back(r.text);
  ASSERT_GE(rows.size(), 4u);
  EXPECT_EQ(rows[0], U"aaaa bb");
  EXPECT_GT(layout->rows[0].extra_per_space, 0);
  // This row has one space, so adding extra_per_space once must bring it to the right edge; x1 is
  // also the width, as x0 is 0.
  EXPECT_NEAR(text_width(font.get(), rows[0], 10) + layout->rows[0].extra_per_space, box.x1, 1e-6);
  EXPECT_EQ(layout->rows[1].extra_per_space, 0);  // cut out of a long word: not stretched
  EXPECT_EQ(rows.back(), U"last");
  EXPECT_EQ(layout->rows.back().extra_per_space, 0);
  EXPECT_NEAR(layout->rows[1].baseline - layout->rows[0].baseline, 12, 1e-9);
  // Too little height: none.
  EXPECT_FALSE(layout_paragraph(U"a\nb\nc", font.get(), 10, {0, 0, 100, 20}, 1.2, 0, 0));
}

}  // namespace
}  // namespace oz
