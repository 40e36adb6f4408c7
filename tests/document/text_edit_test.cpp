/*
 * Edits small one-page PDFs in a temporary folder and judges each edit by reading the page's text
 * back. A click point finds a span or a paragraph, that hit goes to the edit, and the page is then
 * read again. Where an edit must be refused, the text and the undo stack are compared with what
 * they were before. Content streams measure y up from the bottom and clicks measure it down from
 * the top, so click points are written as page height minus baseline.
 */
#include "document/text/text_edit.h"

#include <gtest/gtest.h>

#include "document/mupdf/mu_pdf.h"
#include "document/text/unicode_text.h"
#include "base/errors.h"
#include "tests/document/model_test_util.h"
#include "tests/document/text_pdf.h"
#include "tests/support/temp_dir.h"

namespace oz {
namespace {

// A hyphen at a line end is dropped when the next line starts in lower case, but kept, with a
// space, before a capital. A bullet or a number such as 12) starts a new line, and so does
// whatever follows a line much shorter than the others.
TEST(TextEdit, JoinLinesAndNormalise) {
  struct Case {
    std::vector<std::u32string> lines;
    std::u32string joined;
  } cases[] = {
      {{U"a long line that is conti-", U"nued here"}, U"a long line that is continued here"},
      {{U"a long line that is well-", U"Known here"}, U"a long line that is well- Known here"},
      {{U"a long line of the list:", U"• first point"}, U"a long line of the list:\n• first point"},
      {{U"a long line of the list:", U"12) twelfth"}, U"a long line of the list:\n12) twelfth"},
      {{U"a long line of text here", U"short", U"next line"}, U"a long line of text here short\nnext line"},
  };
  for (const Case& c : cases) EXPECT_EQ(u32_to_utf8(join_lines(c.lines)), u32_to_utf8(c.joined));
  // The ligature is spelled out, the no-break space becomes a plain one and both kinds of carriage
  // return end as one newline, while curly quotes stay.
  EXPECT_EQ(normalise_text("ﬁne\u00a0day\r\nnext\rlast “q”"), "fine day\nnext\nlast “q”");
}

// The paragraph's baselines are 345, 332 and 319, set 13 apart by TL, which makes 55, 68 and 81
// from the top. The tests' click points depend on these numbers. The extra content is drawn last,
// on top of the rest.
std::string paragraph_page(const std::string& extra = "") {
  test::TextPage page;
  page.w = 400;
  page.h = 400;
  page.content =
      "BT /F1 16 Tf 40 380 Td (Heading) Tj ET\n"
      "BT /F1 11 Tf 40 345 Td 13 TL (The first line of the paragraph runs) Tj T* (across the page and the second) Tj "
      "T* (line ends here.) Tj ET\n" +
      extra;
  return test::text_pdf(page);
}

PdfModel model_of(const test::TempDir& dir, const std::string& pdf) {
  return PdfModel(test::put_file(dir.path(), "t.pdf", pdf));
}

// One line of output per text line, with its spans run together, so a search can match across a
// font change but not across a line end.
std::string page_string(PdfModel& model) {
  std::string out;
  for (auto& b : read_page_text(model.page(0).get()).blocks)
    for (auto& l : b.lines) {
      for (auto& s : l.spans) out += s.text;
      out += "\n";
    }
  return out;
}

TEST(TextEdit, FixWordKeepsTheHeadingAndIsOneStep) {
  test::TempDir dir;
  PdfModel model = model_of(dir, paragraph_page());
  // This is 3 above the first baseline, at y 52 from the top, which puts the click inside the
  // letters.
  auto hit = span_at(model.page(0).get(), {60, 400 - 345 - 3});
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->span.text, "The first line of the paragraph runs");
  // The new text has letters outside Latin-1 and a typed ligature, which must read back as
  // separate f and i.
  whiteout_retype(model, 0, *hit, "Łódź ﬁxed", 11, {0, 0, 0});
  std::string text = page_string(model);
  EXPECT_NE(text.find("Heading"), std::string::npos);
  EXPECT_NE(text.find("Łódź fixed"), std::string::npos) << text;
  EXPECT_EQ(text.find("paragraph runs"), std::string::npos);
  EXPECT_NE(text.find("across the page"), std::string::npos);
  EXPECT_EQ(model.undo_stack().size(), 1u);
  EXPECT_TRUE(model.dirty());
}

TEST(TextEdit, AFailedEditRollsBackWithDirtyAndRedoAsTheyWere) {
  test::TempDir dir;
  // A second text drawn over the middle of the first line: its strip must catch it.
  PdfModel model = model_of(dir, paragraph_page("BT /F1 11 Tf 60 348 Td (overlap) Tj ET\n"));
  model.rotate(0, 90);
  model.undo();  // one step to redo; the document stays dirty from the undo
  // Saving clears the dirty flag but keeps the redo step, so the failed edit starts from a clean
  // document with something to redo. Both must survive it.
  model.save(dir / "saved.pdf");
  ASSERT_FALSE(model.dirty());
  std::string before = page_string(model);
  // The click is at x 42, left of the overlapping text that starts at 60, so it picks the
  // paragraph's own line.
  auto hit = span_at(model.page(0).get(), {42, 400 - 345 - 3});
  ASSERT_TRUE(hit);
  try {
    whiteout_retype(model, 0, *hit, "new", 11, {0, 0, 0});
    FAIL() << "no failure";
  } catch (const UserError& e) {
    EXPECT_STREQ(e.what(), kEditHitNeighbours);
  }
  EXPECT_FALSE(model.dirty());
  EXPECT_EQ(model.undo_stack().size(), 0u);
  EXPECT_EQ(model.redo_stack().size(), 1u);
  EXPECT_EQ(page_string(model), before);
  // A count of 1 doesn't show that the step still works, so it is also carried out.
  EXPECT_TRUE(model.redo());
}

// A word glued to the line in a standard face the page doesn't embed is written again beside
// it; refused before anything changes: a word glued in a face that can't be written again
// (not embedded, not standard), and a letter the page gives no reading for.
TEST(TextEdit, ALineIsWrittenBackWholeOrRefused) {
  {
    test::TempDir dir;
    test::TextPage page;
    page.w = page.h = 400;
    // F1 is embedded from a file while F2 is just named, so the line mixes an embedded face with a
    // standard one.
    page.fonts = {{"F1", "", test::liberation("Sans-Regular")}, {"F2", "Helvetica-Bold", ""}};
    page.content = "BT /F1 12 Tf 40 300 Td (Hello there) Tj /F2 12 Tf (Wide) Tj ET\n";
    PdfModel model = model_of(dir, test::text_pdf(page));
    auto hit = span_at(model.page(0).get(), {50, 400 - 300 - 3});
    ASSERT_TRUE(hit);
    whiteout_retype(model, 0, *hit, "Hello world", 12, {0, 0, 0});
    std::vector<Word> words = page_words(read_page_text(model.page(0).get()));
    ASSERT_EQ(words.size(), 2u) << page_string(model);
    // Nothing separates the typed text from the glued word, so they read as one word. A gap
    // between them would give three words instead of two.
    EXPECT_EQ(words[1].text, "worldWide");
  }
  struct Case {
    std::string content, new_text;
  } cases[] = {
      {"BT /F1 12 Tf 40 300 Td (Hello there) Tj /F2 12 Tf (Wide) Tj ET\n", "Hello world"},
      {"BT /F1 12 Tf 40 300 Td (Hello there) Tj ET\n", "Hello \xEF\xBF\xBD there"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.new_text);
    test::TempDir dir;
    test::TextPage page;
    page.w = page.h = 400;
    // The last field renames the font in the PDF, so the page asks for a face that is neither
    // embedded nor one of the standard ones.
    page.fonts = {{"F1", "", test::liberation("Sans-Regular")}, {"F2", "Helvetica", "", "", "Gotham-Book"}};
    page.content = c.content;
    PdfModel model = model_of(dir, test::text_pdf(page));
    std::string before = page_string(model);
    auto hit = span_at(model.page(0).get(), {50, 400 - 300 - 3});
    ASSERT_TRUE(hit);
    // The font change ends the span before the glued word. The hit therefore doesn't contain it,
    // and the refusal has to come from looking at the rest of the line.
    ASSERT_EQ(hit->span.text, "Hello there");
    try {
      whiteout_retype(model, 0, *hit, c.new_text, 12, {0, 0, 0});
      ADD_FAILURE() << "no refusal";
    } catch (const UserError& e) {
      EXPECT_STREQ(e.what(), kEditHitNeighbours);
    }
    // An empty undo stack shows that the refused edit left no step behind, not even one that does
    // nothing.
    EXPECT_EQ(model.undo_stack().size(), 0u);
    EXPECT_EQ(page_string(model), before);
  }
}

// A font that holds a letter twice: its ToUnicode reads the glyph i as m too. Words left as
// they were on a fixed line keep each glyph that stood there, found by its width.
TEST(TextEdit, ALetterHeldTwiceKeepsTheGlyphThatStoodThere) {
  test::TempDir dir;
  test::TextPage page;
  page.w = page.h = 400;
  // Codes 69 and 6D both read as m here, so the text alone can't tell which glyph was drawn.
  page.fonts = {{"F1", "", test::liberation("Sans-Regular"), "", "", "/CIDInit /ProcSet findresource begin "
                 "12 dict begin begincmap /CMapName /Twice def 1 begincodespacerange <00> <FF> endcodespacerange "
                 "3 beginbfrange <20> <68> <0020> <69> <69> <006D> <6A> <7E> <006A> endbfrange endcmap "
                 "CMapName currentdict /CMap defineresource pop end end"}};
  page.content = "BT /F1 12 Tf 40 300 Td (mom was here) Tj ET\n";
  PdfModel model = model_of(dir, test::text_pdf(page));
  auto widths = [&] {
    std::vector<double> out;
    auto text = read_page_text(model.page(0).get());  // the letters live as long as their page text
    for (const TextChar& c : text.blocks.at(0).lines.at(0).spans.at(0).chars) out.push_back(c.bbox.x1 - c.bbox.x0);
    return out;
  };
  auto hit = span_at(model.page(0).get(), {50, 400 - 300 - 3});
  ASSERT_TRUE(hit);
  std::vector<double> before = widths();
  // Only the last word differs from the old text, so mom is among the words that must keep their
  // glyphs.
  whiteout_retype(model, 0, *hit, "mom was ereh", 12, {0, 0, 0});
  std::vector<double> after = widths();
  ASSERT_GE(after.size(), 3u);
  // In this face an i is far narrower than an m, so a wrong pick would miss the 0.01 tolerance by
  // a wide margin. The text would read the same either way, which is why widths are compared.
  for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(after[k], before[k], 0.01) << "letter " << k << " of mom";
}

// A watermark drawn first across the whole page: its box holds every click, but the line
// whose letters are under the click is the one answered.
TEST(TextEdit, TheClickFindsTheLineUnderItNotAWatermark) {
  test::TempDir dir;
  test::TextPage page;
  page.w = 400;
  page.h = 400;
  // At 120 pt from baseline 300 the watermark's letters reach above 345, so its box takes in both
  // lines of the paragraph.
  page.content = "0.9 g BT /F1 120 Tf 0 300 Td (DRAFT) Tj ET 0 g\n"
                 "BT /F1 11 Tf 40 345 Td 13 TL (The first line of the paragraph runs) Tj T* (and then ends.) Tj ET\n";
  PdfModel marked = model_of(dir, test::text_pdf(page));
  Point click{60, 400 - 345 - 3};
  auto hit = span_at(marked.page(0).get(), click);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->span.text, "The first line of the paragraph runs");
  auto para = block_at(marked.page(0).get(), click);
  ASSERT_TRUE(para);
  // With a start position of 0, rfind can match nowhere but at the beginning, so this tests for a
  // prefix.
  EXPECT_EQ(para->text.rfind("The first line", 0), 0u) << para->text;
}

TEST(TextEdit, ParagraphRecordAndRetypeShrinksToFit) {
  test::TempDir dir;
  PdfModel model = model_of(dir, paragraph_page());
  // The click is on the second line, yet the hit must hold the whole paragraph from its first line
  // on.
  auto para = block_at(model.page(0).get(), {60, 400 - 332});
  ASSERT_TRUE(para);
  EXPECT_EQ(para->text, "The first line of the paragraph runs across the page and the second line ends here.");
  EXPECT_EQ(para->size, 11);
  EXPECT_NEAR(para->lineheight, 13.0 / 11, 1e-6);
  EXPECT_EQ(para->turn, 0);
  EXPECT_EQ(para->spans.size(), 3u);
  Record record = paragraph_record(*para);
  // The record's first key and its number of fields are pinned, so adding or reordering fields
  // shows up here.
  EXPECT_EQ(record.begin().key(), "bbox");
  EXPECT_EQ(record.size(), 12u);

  double same = replace_block(model, 0, *para, para->text + " More.", 11, {0, 0, 0}).size;
  EXPECT_EQ(same, 11);
  // The paragraph is looked up again after each edit, because the earlier hit describes text that
  // has since been replaced.
  auto again = block_at(model.page(0).get(), {60, 400 - 332});
  ASSERT_TRUE(again);
  std::string longer;
  // Six rounds of 39 characters make 234, against 89 in the paragraph now on the page, too many
  // for its box at 11 pt.
  for (int k = 0; k < 6; ++k) longer += "and then a good deal more text follows ";
  double used = replace_block(model, 0, *again, longer, 11, {0, 0, 0}).size;
  EXPECT_LT(used, 11);
  EXPECT_EQ(std::fmod(used * 2, 1.0), 0.0);  // half-point steps
  EXPECT_NE(page_string(model).find("Heading"), std::string::npos);
  // Two replacements give two steps: the search for a smaller size must not add steps of its own.
  EXPECT_EQ(model.undo_stack().size(), 2u);

  // Below 4 pt nothing fits: the step is taken back.
  auto last = block_at(model.page(0).get(), {60, 400 - 332});
  ASSERT_TRUE(last);
  std::string before = page_string(model);
  size_t steps = model.undo_stack().size();
  // The newest entry is kept as well as the count, since a rollback that removed an earlier step
  // and left its own would still give the right number.
  std::string newest = model.undo_stack().back();
  try {
    replace_block(model, 0, *last, "x", 3.5, {0, 0, 0});
    FAIL() << "no failure";
  } catch (const UserError& e) {
    EXPECT_STREQ(e.what(), kEditDoesNotFit);
  }
  EXPECT_EQ(model.undo_stack().size(), steps);
  EXPECT_EQ(model.undo_stack().back(), newest);
  EXPECT_EQ(page_string(model), before);
}

TEST(TextEdit, TurnedParagraphIsRetypedUpwards) {
  test::TempDir dir;
  test::TextPage page;
  page.w = 400;
  page.h = 400;
  // The matrix 0 1 -1 0 turns the text a quarter so that it runs up the page, and the next line
  // stands 12 to the right, at x 112. The letters' tops point left, so a click at x 96 is within
  // the first line.
  page.content =
      "BT /F1 10 Tf 0 1 -1 0 100 60 Tm (written upwards one) Tj ET\n"
      "BT /F1 10 Tf 0 1 -1 0 112 60 Tm (written upwards two) Tj ET\n"
      "BT /F1 10 Tf 300 300 Td (elsewhere) Tj ET\n";
  PdfModel model = model_of(dir, test::text_pdf(page));
  auto para = block_at(model.page(0).get(), {96, 400 - 80});
  ASSERT_TRUE(para);
  EXPECT_EQ(para->turn, 90);
  EXPECT_NE(para->text.find("two"), std::string::npos) << para->text;
  replace_block(model, 0, *para, "new words", 10, {0, 0, 0});
  PageText text = read_page_text(model.page(0).get());
  // The checks in the loop run just for matching spans. These flags make the test fail when no
  // span matches at all.
  bool found = false, kept = false;
  for (auto& b : text.blocks)
    for (auto& l : b.lines)
      for (auto& s : l.spans) {
        if (s.text.find("new") != std::string::npos) {
          found = true;
          EXPECT_EQ(line_turn(l.dir), 90);
          // The new text may not start left of the old paragraph's box, with 1 pt allowed for
          // differences in the letters' boxes.
          EXPECT_GE(s.bbox.x0, para->bbox.x0 - 1);
        }
        kept = kept || s.text == "elsewhere";
      }
  EXPECT_TRUE(found);
  EXPECT_TRUE(kept);
}

// Both edits answer the font the words went out in: the chosen one, or the built-in stand-in
// when the chosen one can't write them, so nothing names a face that wasn't used.
TEST(TextEdit, BothEditsAnswerTheFontUsed) {
  test::TempDir dir;
  const std::string stand_in = "built-in helv (original 'Helvetica' not available)";
  FontChoice broken{"OZBAD", std::string("not a font program"), 0, nullptr, "original font (Gotham, embedded)"};
  FontChoice times{"tiro", std::nullopt, 0, nullptr, "Times"};
  for (const FontChoice& choice : {broken, times}) {
    SCOPED_TRACE(choice.description);
    // Of the two choices just the broken one carries bytes, so their presence tells which answer
    // to expect. Heading and paragraph share one font, so the same answer serves both edits.
    std::string answer = choice.bytes ? stand_in : "Times";
    PdfModel model = model_of(dir, paragraph_page());
    auto para = block_at(model.page(0).get(), {60, 400 - 332});
    ASSERT_TRUE(para);
    Retyped rewritten = replace_block(model, 0, *para, "New words here.", 11, {0, 0, 0}, choice);
    EXPECT_EQ(rewritten.font, answer);
    EXPECT_EQ(rewritten.size, 11);
    auto hit = span_at(model.page(0).get(), {60, 400 - 380 - 3});
    ASSERT_TRUE(hit);
    EXPECT_EQ(whiteout_retype(model, 0, *hit, "A new heading", 16, {0, 0, 0}, choice).font, answer);
    std::string text = page_string(model);
    EXPECT_NE(text.find("New words here."), std::string::npos) << text;
    EXPECT_NE(text.find("A new heading"), std::string::npos) << text;
    EXPECT_EQ(model.undo_stack().size(), 2u);
  }
}

}  // namespace
}  // namespace oz
