// Pages drawn here in content streams: the geometry of rotated and cropped pages, pages that
// must give no table, and a page that draws too much.
#include <gtest/gtest.h>

#include <sstream>

#include "document/mupdf/mu_pdf.h"
#include "tests/document/tables/table_checks.h"
#include "tests/document/text_pdf.h"

namespace oz::test {
namespace {

// The text goes between the parentheses unescaped, so it must hold no backslash or unpaired
// parenthesis. (x, y) is the start of the baseline.
std::string show(double x, double y, const std::string& text, double size = 10) {
  std::ostringstream s;
  s << "BT /F1 " << size << " Tf " << x << " " << y << " Td (" << text << ") Tj ET\n";
  return s.str();
}

// A 3 x 4 grid of stroked lines with a word in each cell, its top left corner at (60, 700).
std::string grid_content() {
  const char* cells[4][3] = {{"Date", "Payee", "Amount"},
                             {"01.03", "Baker", "12.40"},
                             {"02.03", "Garage", "310.00"},
                             {"05.03", "Library", "2.50"}};
  std::ostringstream s;
  s << "0.5 w\n";
  // Five rules across at y 700, 680, 660, 640 and 620 and four down at x 60, 160, 260 and 360 give
  // cells of 100 x 20. All lines come before the first BT, and the functions that cut this content
  // there depend on it.
  for (int r = 0; r <= 4; ++r) s << "60 " << 700 - 20 * r << " m 360 " << 700 - 20 * r << " l S\n";
  for (int c = 0; c <= 3; ++c) s << 60 + 100 * c << " 700 m " << 60 + 100 * c << " 620 l S\n";
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) s << show(64 + 100 * c, 686 - 20 * r, cells[r][c]);
  return s.str();
}

// The page object is borrowed from the document and must not be dropped here. The crop box is set
// on the open document and reaches the result through the write at the end.
std::string with_crop_box(const std::string& pdf, fz_rect crop) {
  DocPtr doc = open_pdf_bytes(pdf);
  mu_try([&](fz_context* ctx) noexcept {
    pdf_obj* page = pdf_lookup_page_obj(ctx, doc.get(), 0);
    pdf_dict_put_rect(ctx, page, PDF_NAME(CropBox), crop);
  });
  return write_pdf_bytes(doc.get(), snapshot_options());
}

TEST(DrawnTables, RotatedAndCroppedPagesGiveTheSameCells) {
  TextPage plain{grid_content()};
  plain.w = 600, plain.h = 800;
  TextPage turned = plain;
  turned.rotation = 90;
  // The same drawing moved into a crop box that starts at (150, 120) of a media box at (100, 100).
  TextPage moved = plain;
  // The shift takes the plain page's origin to (150, 120), the corner of the crop box. That box is
  // 600 x 800, the size of the plain page, so the visible part is the same drawing.
  moved.content = "1 0 0 1 150 120 cm\n" + plain.content;
  moved.x0 = 100, moved.y0 = 100, moved.w = 700, moved.h = 900;
  std::string cropped = with_crop_box(text_pdf(moved), fz_make_rect(150, 120, 750, 920));

  auto expected = find_in_bytes(text_pdf(plain)).at(0);
  ASSERT_EQ(expected.tables.size(), 1u);
  EXPECT_EQ(expected.tables[0].columns, 3);
  // One row is compared with literal text, since the comparisons below would also hold if all
  // three pages were misread in the same way.
  EXPECT_EQ(cell_texts(expected.tables[0], expected.words)[2],
            (std::vector<std::string>{"02.03", "Garage", "310.00"}));
  for (const auto& [label, pdf] : {std::pair{"rotated", text_pdf(turned)}, {"cropped", cropped}}) {
    SCOPED_TRACE(label);
    auto page = find_in_bytes(pdf).at(0);
    ASSERT_EQ(page.tables.size(), 1u);
    const FoundTable& table = page.tables[0];
    EXPECT_EQ(cell_texts(table, page.words), cell_texts(expected.tables[0], expected.words));
    ASSERT_EQ(table.rows.size(), expected.tables[0].rows.size());
    for (size_t r = 0; r < table.rows.size(); ++r)
      for (size_t c = 0; c < table.rows[r].size(); ++c) {
        // The boxes must agree as well as the texts: neither the page's rotation nor the crop
        // box's offset may show in the coordinates.
        EXPECT_NEAR(table.rows[r][c]->x0, expected.tables[0].rows[r][c]->x0, 0.01);
        EXPECT_NEAR(table.rows[r][c]->y1, expected.tables[0].rows[r][c]->y1, 0.01);
      }
  }
}

// The grid's words with the grid drawn some other way.
std::string words_with(const std::string& drawing) {
  // Drops everything before the first text object and puts the drawing there. The words follow in
  // the same graphics state, so a drawing that changes the fill colour or the clip must set it
  // back.
  std::string content = grid_content();
  return drawing + content.substr(content.find("BT"));
}

TEST(DrawnTables, WhatCountsAsARule) {
  std::string backgrounds;
  // Rectangles of 100 x 20 that touch, shaded by row, so their edges fall where the grid's lines
  // were. Row 1, column 2 gives "0.9 g 260 660 100 20 re f".
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c)
      backgrounds += std::string(r % 2 ? "0.9 g " : "0.8 g ") + std::to_string(60 + 100 * c) + " " +
                     std::to_string(680 - 20 * r) + " 100 20 re f\n";
  backgrounds += "0 g\n";
  std::string lines = grid_content().substr(0, grid_content().find("BT"));
  std::string unstroked = lines;
  // Takes the stroke operator off each line and keeps the path, as in "60 700 m 360 700 l". The
  // clip case then ends this path with W n, and its Q lifts the clip again before the words are
  // drawn.
  for (size_t at; (at = unstroked.find(" S\n")) != std::string::npos;) unstroked.replace(at, 3, "\n");
  struct Case {
    const char* label;
    std::string drawing;
    bool ruled;
  } cases[] = {
      {"cell backgrounds filled edge to edge", backgrounds, true},
      {"grid stroked in white", "1 1 1 RG\n" + lines + "0 G\n", false},
      {"grid as a clip path, never painted", "q\n" + unstroked + "W n Q\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto page = find_in_bytes(text_pdf(TextPage{words_with(c.drawing)})).at(0);
    // The words line up, so the table is found either way; only rules give it the grid's box.
    ASSERT_EQ(page.tables.size(), 1u);
    // The rules run from exactly 60 to 360, while the words start at 64, so a box drawn around the
    // words alone cannot have these edges.
    EXPECT_EQ(page.tables[0].bbox.x0 == 60 && page.tables[0].bbox.x1 == 360, c.ruled);
    EXPECT_EQ(cell_texts(page.tables[0], page.words)[3], (std::vector<std::string>{"05.03", "Library", "2.50"}));
  }
}

// The rules across are 30 apart and the outer sides are open. The second row runs from 670 down to
// 640 and holds two baselines, "Baker" at 658 and "in town" at 646. With no rule between them they
// are one cell, joined by a space, and not two rows.
TEST(DrawnTables, RulesAcrossWithLinesOnlyBetweenColumnsKeepACellOfTwoLinesWhole) {
  std::string content = "0.5 w\n";
  for (int r = 0; r <= 3; ++r) {
    std::string y = std::to_string(700 - 30 * r);
    content += "60 " + y + " m 360 " + y + " l S\n";
  }
  content += "160 700 m 160 610 l S 260 700 m 260 610 l S\n";
  const char* cells[3][3] = {{"Date", "Payee", "Amount"}, {"01.03", "Baker", "12.40"}, {"02.03", "Garage", "310.00"}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) content += show(64 + 100 * c, 688 - 30 * r, cells[r][c]);
  content += show(164, 676 - 30, "in town");
  auto page = find_in_bytes(text_pdf(TextPage{content})).at(0);
  ASSERT_EQ(page.tables.size(), 1u);
  std::vector<std::vector<std::string>> expected = {
      {"Date", "Payee", "Amount"}, {"01.03", "Baker in town", "12.40"}, {"02.03", "Garage", "310.00"}};
  EXPECT_EQ(cell_texts(page.tables[0], page.words), expected);
}

// Ragged lines of made-up words, `count` lines from (x, top) down.
std::string prose(double x, double top, int count, unsigned seed, int words_per_line = 8) {
  static const char* kWords[] = {"the", "council", "agreed", "to", "review", "plans", "for", "a",
                                 "new", "bridge", "over", "river", "which", "would", "carry",
                                 "traffic", "and", "walkers", "from", "early", "next", "spring", "on"};
  std::string out;
  for (int l = 0; l < count; ++l) {
    std::string line;
    for (int w = 0; w < words_per_line; ++w) {
      // A fixed generator, so a seed gives the same words on every machine; the unsigned product
      // may wrap. The upper bits choose the word because the low ones repeat after a few steps. 23
      // is the length of kWords and must change with it.
      seed = seed * 1103515245u + 12345u;
      line += (w ? " " : "") + std::string(kWords[(seed >> 16) % 23]);
    }
    out += show(x, top - 13 * l, line);
  }
  return out;
}

TEST(DrawnTables, ProseListsFormsAndBoxesAreNoTables) {
  // The form comes close to a table: its labels line up in three columns over six rows, with a
  // line after each. But the lines leave gaps, such as 220 to 285, and none run down the page.
  std::string form;
  for (int r = 0; r < 6; ++r) {
    double y = 700 - 30 * r;
    form += show(60, y, "Name:") + show(240, y, "Phone:") + show(420, y, "Email:");
    form += "100 " + std::to_string(y - 2) + " m 220 " + std::to_string(y - 2) + " l S\n";
    form += "285 " + std::to_string(y - 2) + " m 400 " + std::to_string(y - 2) + " l S\n";
    form += "460 " + std::to_string(y - 2) + " m 560 " + std::to_string(y - 2) + " l S\n";
  }
  std::string list;
  // Numbers at 60 and text at 80 line up like two columns. The item number is also the seed, so
  // the items differ in wording and length.
  for (int k = 1; k <= 8; ++k) list += show(60, 700 - 14 * k, std::to_string(k) + ".") + prose(80, 700 - 14 * k, 1, k);
  struct Case {
    const char* label;
    std::string content;
  } cases[] = {
      {"prose", prose(60, 750, 40, 1, 12)},
      {"two-column prose", prose(50, 750, 40, 2, 6) + prose(320, 750, 40, 3, 6)},
      {"boxed paragraph", "0.5 w 50 560 300 200 re S\n" + prose(60, 740, 12, 4, 7)},
      {"page frame", "1 w 20 20 555 802 re S\n" + prose(60, 750, 30, 5, 12)},
      {"form with labels and lines", form},
      {"numbered list", list},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto page = find_in_bytes(text_pdf(TextPage{c.content})).at(0);
    EXPECT_TRUE(page.tables.empty());
  }
}

// Leader dots to a column of page numbers make a table of contents, no table; leader dots to
// amounts make no column of their own.
TEST(DrawnTables, LeaderDotsMakeNoColumnsOfTheirOwnAndContentsNoTable) {
  // Draws five entries, so an array passed in must have at least five rows.
  auto dotted = [](const char* (*entries)[3]) {
    std::string content;
    for (int k = 0; k < 5; ++k) {
      double y = 700 - 14 * k;
      std::string dots;
      // Each dot is a text object of its own, 5 apart, from an estimated end of the title (6 a
      // character) to short of 470. "Terms" has 5 characters, so its dots start at 120 and the
      // last is at 465, before the number at 490.
      for (double x = 90 + 6 * std::string(entries[k][1]).size(); x < 470; x += 5) dots += show(x, y, ".");
      content += show(60, y, entries[k][0]) + show(90, y, entries[k][1]) + dots + show(490, y, entries[k][2]);
    }
    return find_in_bytes(text_pdf(TextPage{content})).at(0);
  };
  const char* contents[][3] = {{"1.1", "Scope of the works", "3"}, {"1.2", "Terms", "7"}, {"1.3", "Payment and costs", "12"},
                               {"2.1", "Site access", "18"},        {"2.2", "Safety on the site", "25"}};
  EXPECT_TRUE(dotted(contents).tables.empty());

  // The same titles and layout as above, with only the last column changed from whole, rising page
  // numbers to amounts with decimals, so that column alone decides between contents and table.
  const char* prices[][3] = {{"1.1", "Scope of the works", "3.50"}, {"1.2", "Terms", "7.25"}, {"1.3", "Payment and costs", "12.00"},
                             {"2.1", "Site access", "1.80"},        {"2.2", "Safety on the site", "25.00"}};
  auto page = dotted(prices);
  ASSERT_EQ(page.tables.size(), 1u);
  auto cells = cell_texts(page.tables[0], page.words);
  ASSERT_EQ(cells.size(), 5u);
  // Number, title and amount: a fourth column would mean that the dots had been taken for one.
  EXPECT_EQ(cells[2].size(), 3u);
  EXPECT_EQ(cells[2][0], "1.3");
  EXPECT_EQ(cells[2][2], "12.00");
}

TEST(DrawnTables, PageDrawingMoreLinesThanTheCapIsRefused) {
  std::string content;
  // Counting from 0 to 20000 gives 20001 short upright lines, 500 to a row and 15 between rows, so
  // none overlap. They form a single path with one S at the end, so the limit has to count lines
  // and not stroke operators.
  for (int k = 0; k <= 20000; ++k) {
    int x = 40 + k % 500, y = 100 + (k / 500) * 15;
    std::string sx = std::to_string(x);
    content += sx + " " + std::to_string(y) + " m " + sx + " " + std::to_string(y + 5) + " l\n";
  }
  content += "S\n";
  EXPECT_THROW(find_in_bytes(text_pdf(TextPage{content})), TableFinderError);
}

}  // namespace
}  // namespace oz::test
