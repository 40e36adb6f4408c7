// The words-only copies, checked where a reader sees them: every word on a page and inside
// it, by Poppler's word boxes rather than by the text layer alone.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <map>

#include "base/files.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/convert_fixtures.h"
#include "tools/convert/convert.h"
#include "tools/convert/convert_routes.h"

namespace oz {
namespace {

namespace fs = std::filesystem;

using Words = std::vector<test::PlacedWord>;

const test::PlacedWord* find_word(const Words& words, const std::string& text) {
  for (const auto& w : words)
    if (w.text == text) return &w;
  return nullptr;
}

// No two words of one page overlap (words of one line cell by cell, lines row by row).
void expect_no_overlaps(const Words& words) {
  for (size_t i = 0; i < words.size(); ++i)
    for (size_t j = i + 1; j < words.size() && words[j].page == words[i].page; ++j) {
      const auto &a = words[i], &b = words[j];
      bool overlap = a.x0 < b.x1 - 0.5 && b.x0 < a.x1 - 0.5 && a.y0 < b.y1 - 0.5 && b.y0 < a.y1 - 0.5;
      EXPECT_FALSE(overlap) << a.text << " and " << b.text << " on page " << a.page + 1;
    }
}

TEST(TextRoute, EveryRowOfALongCsvIsDrawnInsideAPage) {
  test::TempDir dir;
  std::string csv = "name;amount\n";
  for (int i = 0; i < 2500; ++i) csv += "row" + std::to_string(i) + ";\"1,5\"\n";
  test::write_bytes(dir / "big.csv", csv);
  PdfCopyInfo info = to_pdf(dir / "big.csv", dir / "opened");
  Words words = test::pdf_placed_words(info.pdf);
  std::map<std::string, const test::PlacedWord*> by_text;
  for (const auto& w : words) by_text.emplace(w.text, &w);
  int last_page = 0;
  for (int i = 0; i < 1999; ++i) {  // 2000 rows with the heading row
    auto it = by_text.find("row" + std::to_string(i));
    ASSERT_NE(it, by_text.end()) << "row" << i;
    EXPECT_TRUE(it->second->inside_page()) << "row" << i << " at y " << it->second->y0;
    EXPECT_GE(it->second->page, last_page) << "row" << i;  // in order
    last_page = it->second->page;
  }
  EXPECT_EQ(by_text.count("row1999"), 0u);
  int pages = test::pdf_pages(info.pdf);
  EXPECT_GE(pages, 30);
  EXPECT_LE(pages, 60);
  const test::PlacedWord* more = find_word(words, "shows.");
  ASSERT_NE(more, nullptr);
  EXPECT_EQ(more->page, pages - 1);
  EXPECT_TRUE(more->inside_page());
}

TEST(TextRoute, NarrowAndWideTablesKeepTheirWordsInsideTheirCells) {
  test::TempDir dir;
  std::string narrow = "id,reference,note\n1,ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCDEFGHIJ,ok\n";
  std::string wide;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 30; ++c) wide += (c ? "," : "") + std::string("Cell") + std::to_string(r) + "x" + std::to_string(c) + "Wide";
    wide += "\n";
  }
  test::write_bytes(dir / "narrow.csv", narrow);
  test::write_bytes(dir / "wide.csv", wide);
  EXPECT_NE(test::pdf_words(to_pdf(dir / "narrow.csv", dir / "opened").pdf).find("ok"), std::string::npos);
  for (const char* name : {"narrow.csv", "wide.csv"}) {
    PdfCopyInfo info = to_pdf(dir / name, dir / "opened");
    Words words = test::pdf_placed_words(info.pdf);
    ASSERT_FALSE(words.empty()) << name;
    for (const auto& w : words) EXPECT_TRUE(w.inside_page()) << name << ": " << w.text << " ends at x " << w.x1;
    expect_no_overlaps(words);
  }
}

// A table whose words don't fit a portrait page takes a landscape one and a smaller size
// before any word is broken.
TEST(TextRoute, AWideTableTakesALandscapePageAndASmallerSizeBeforeBreakingWords) {
  test::TempDir dir;
  struct Case {
    int columns;
    bool landscape;
  } cases[] = {{3, false}, {12, false}, {30, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.columns);
    std::string csv;
    for (int r = 0; r < 3; ++r) {
      for (int col = 1; col <= c.columns; ++col)
        csv += (col > 1 ? "," : "") + (r ? std::to_string(r * 1000 + col) : "Column" + std::string(col < 10 ? "0" : "") +
                                                                               std::to_string(col));
      csv += "\n";
    }
    fs::path file = dir / ("columns" + std::to_string(c.columns) + ".csv");
    test::write_bytes(file, csv);
    PdfCopyInfo info = to_pdf(file, dir / "opened");
    auto [w, h] = test::pdf_page_size(info.pdf);
    EXPECT_EQ(w > h, c.landscape) << w << " x " << h;
    Words words = test::pdf_placed_words(info.pdf);
    for (int col = 1; col <= c.columns; ++col) {
      std::string heading = "Column" + std::string(col < 10 ? "0" : "") + std::to_string(col);
      EXPECT_NE(find_word(words, heading), nullptr) << heading << " whole";
    }
    for (const auto& word : words) EXPECT_TRUE(word.inside_page()) << word.text;
  }
}

// Columns take the width their words want, so no word is broken while a landscape page
// can hold them at 4.5 pt; more columns than that go into bands, each repeating the first.
TEST(TextRoute, TablesKeepEveryWordWholeInEveryScript) {
  const std::vector<std::string> latin = {"Thiruvananthapuram", "Ouagadougou", "Antananarivo", "Johannesburg",
                                          "Barquisimeto", "Vladivostok", "Lubumbashi", "Reykjavik"};
  const std::vector<std::string> cyrillic = {"Владивосток", "Новосибирск", "Екатеринбург", "Петропавловск", "Хабаровск"};
  const std::vector<std::string> mixed = {"Αθήνα", "Θεσσαλονίκη", "東京", "서울특별시", "Kraków", "Zürich"};
  struct Case {
    const char* name;
    const std::vector<std::string>* words;
    int columns;
    bool landscape;
    int bands;
  } cases[] = {
      {"narrow", &latin, 3, false, 1},   {"twelve", &latin, 12, true, 1},  {"cyrillic", &cyrillic, 10, true, 1},
      {"mixed", &mixed, 14, true, 1},    {"thirty", &latin, 30, true, 3},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, int> expected;
    std::string csv;
    for (int r = 0; r < 12; ++r) {
      std::string id = "R" + std::to_string(100 + r);
      csv += id;
      expected[id] += c.bands;  // the first column, in every band
      for (int col = 1; col < c.columns; ++col) {
        const std::string& word = (*c.words)[size_t(r * 5 + col * 3) % c.words->size()];
        csv += "," + word;
        ++expected[word];
      }
      csv += "\n";
    }
    fs::path file = dir / (std::string(c.name) + ".csv");
    test::write_bytes(file, csv);
    PdfCopyInfo info = to_pdf(file, dir / "opened");
    auto [w, h] = test::pdf_page_size(info.pdf);
    EXPECT_EQ(w > h, c.landscape) << w << " x " << h;
    Words words = test::pdf_placed_words(info.pdf);
    std::map<std::string, int> found;
    for (const auto& word : words) {
      ++found[word.text];
      EXPECT_TRUE(word.inside_page()) << word.text;
    }
    EXPECT_EQ(found, expected);
    expect_no_overlaps(words);
  }
}

// A quoted cell's lines stay in its column, one under the other, and its row grows to hold them.
TEST(TextRoute, AQuotedCellKeepsItsLinesInItsColumn) {
  test::TempDir dir;
  test::write_bytes(dir / "lines.csv", "Name,Address,Town\nOkafor,\"12 Mill Lane\nFlat 3\",Leeds\nMbeki,Hill Road,York\n");
  Words words = test::pdf_placed_words(to_pdf(dir / "lines.csv", dir / "opened").pdf);
  const auto *mill = find_word(words, "Mill"), *flat = find_word(words, "Flat"), *leeds = find_word(words, "Leeds"),
             *hill = find_word(words, "Hill"), *address = find_word(words, "Address");
  ASSERT_TRUE(mill && flat && leeds && hill && address);
  auto middle = [](const test::PlacedWord* w) { return (w->y0 + w->y1) / 2; };
  EXPECT_GT(flat->y0, middle(mill));  // the next line of the cell
  EXPECT_GT(hill->y0, middle(flat));  // the next row starts below the cell's last line
  EXPECT_NEAR(find_word(words, "12")->x0, flat->x0, 0.5);
  EXPECT_NEAR(address->x0, flat->x0, 0.5);
  EXPECT_GT(leeds->x0, find_word(words, "Lane")->x1);

  // A cell of 50 lines is taller than a landscape page's text, not than a portrait one's.
  std::string tall = "Name,Notes\nOkafor,\"";
  for (int i = 1; i <= 50; ++i) tall += "note" + std::to_string(i) + "\n";
  test::write_bytes(dir / "tall.csv", tall + "\"\n");
  words = test::pdf_placed_words(to_pdf(dir / "tall.csv", dir / "opened").pdf);
  for (int i = 1; i <= 50; ++i) EXPECT_NE(find_word(words, "note" + std::to_string(i)), nullptr) << i;
}

// A cell of many pages goes on from page to page, its words in order and the row after it
// after them; however long, it costs no more to lay out than as many lines of a text file.
TEST(TextRoute, ACellOfManyPagesGoesOnFromPageToPage) {
  test::TempDir dir;
  std::string cell;
  for (int i = 0; i < 20000; ++i) cell += "w" + std::to_string(i) + (i % 7 ? " " : "\n");
  test::write_bytes(dir / "cell.csv", "name,notes,count\nfirst,\"" + cell + "\",1\nafter,b,2\n");
  PdfCopyInfo info = to_pdf(dir / "cell.csv", dir / "opened");
  Words words = test::pdf_placed_words(info.pdf);
  int next = 0, last_page = 0;
  const test::PlacedWord* before = nullptr;
  for (const auto& w : words) {
    if (w.text.size() < 2 || w.text[0] != 'w' || !std::isdigit(static_cast<unsigned char>(w.text[1]))) continue;
    ASSERT_EQ(w.text, "w" + std::to_string(next)) << "on page " << w.page + 1;
    ASSERT_TRUE(w.inside_page()) << w.text;
    ASSERT_GE(w.page, last_page) << w.text;
    // after the word before it on its line, or on a line below
    if (before && before->page == w.page)
      ASSERT_TRUE(std::abs(w.y0 - before->y0) < 0.5 ? w.x0 >= before->x1 - 0.5 : w.y0 > before->y0 + 1) << w.text;
    before = &w;
    last_page = w.page;
    ++next;
  }
  EXPECT_EQ(next, 20000);
  EXPECT_GE(last_page, 5);
  const test::PlacedWord* after = find_word(words, "after");
  ASSERT_NE(after, nullptr);
  EXPECT_GE(after->page, last_page);
  EXPECT_NE(find_word(words, "first"), nullptr);  // the row's short cells stay whole
}

TEST(TextRoute, ALongTextFileFillsItsPagesLineAfterLineUpToTheLimit) {
  test::TempDir dir;
  std::string text;
  for (int i = 0; i < 30000; ++i) text += "L" + std::to_string(i) + " words\n";
  test::write_bytes(dir / "long.log", text);
  PdfCopyInfo info = to_pdf(dir / "long.log", dir / "opened");
  EXPECT_EQ(test::pdf_pages(info.pdf), 400);
  std::vector<const test::PlacedWord*> lines;
  Words words = test::pdf_placed_words(info.pdf);
  for (const auto& w : words)
    if (w.text.starts_with("L")) lines.push_back(&w);
  ASSERT_GT(lines.size(), 400u * 50);
  double step = lines[1]->y0 - lines[0]->y0;
  for (size_t i = 0; i < lines.size(); ++i) {
    ASSERT_EQ(lines[i]->text, "L" + std::to_string(i));
    ASSERT_TRUE(lines[i]->inside_page()) << lines[i]->text;
    // Evenly spaced down each page, wherever the layout was taken up again.
    if (i > 0 && lines[i]->page == lines[i - 1]->page) {
      ASSERT_NEAR(lines[i]->y0 - lines[i - 1]->y0, step, 0.2) << lines[i]->text;
    }
  }
}

TEST(TextRoute, TabsInTextFilesKeepTheirColumns) {
  test::TempDir dir;
  test::write_bytes(dir / "table.txt", "Name\tQty\tPrice\nLantern\t2\t42.00\nA\tB\n");
  PdfCopyInfo info = to_pdf(dir / "table.txt", dir / "opened");
  Words words = test::pdf_placed_words(info.pdf);
  const auto *qty = find_word(words, "Qty"), *two = find_word(words, "2"), *name = find_word(words, "Name"),
             *b = find_word(words, "B");
  ASSERT_TRUE(qty && two && name && b);
  // Tab stops every eight characters: the second column starts at the same place on every line.
  EXPECT_NEAR(qty->x0, two->x0, 0.5);
  EXPECT_NEAR(qty->x0, b->x0, 0.5);
  EXPECT_GT(qty->x0 - name->x1, 15);  // more than one space between them
}

}  // namespace
}  // namespace oz
