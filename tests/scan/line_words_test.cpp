// Splitting engine lines into words, and Tesseract's TSV read into lines.
#include <gtest/gtest.h>

#include "scan/scanwords.h"

namespace oz::scanwords {
namespace {

// One expected word, its bottom-left, bottom-right and top-left corners written out flat. These
// three fix the box even when it leans.
struct Expect {
  std::string text;
  double blx, bly, brx, bry, tlx, tly;
};

struct Case {
  const char* name;
  std::string text;
  Corners line;
  std::vector<std::optional<Corners>> boxes;  // handed out one per word, in order
  std::vector<Expect> words;
};

// A level strip 0.1 high between two x positions; y grows upwards from the baseline.
Corners flat(double x0, double x1) { return {{x0, 0}, {x1, 0}, {x0, 0.1}}; }

TEST(WordsIn, SplitsLinesAsTheBoxesAllow) {
  const Corners line = flat(0, 1);
  const Corners leaning{{0, 0}, {1, 0.1}, {-0.01, 0.1}};
  // Shares by character count, the space going with the word before it: "hello " is 6 of 11
  // characters, "ab " is 3 of 5.
  const double s6 = 6.0 / 11, s3 = 3.0 / 5;
  // Usable boxes are kept, and a word followed by a gap takes the space and stretches to the next
  // word: "cd " ends at 0.7, not 0.6, while "ab" touches its neighbour at 0.3 and gets no space.
  // On the leaning line the first word has no box, so it runs from the line's start to 0.6, where
  // the baseline has risen to 0.6 * 0.1 = 0.06; the second word's top-left is that point moved by
  // the line's own (-0.01, 0.1), which is (0.59, 0.16).
  std::vector<Case> cases = {
      {"whole-line boxes: 6/11 and 5/11 by characters", "hello world", line, {line, line},
       {{"hello ", 0, 0, s6, 0, 0, 0.1}, {"world", s6, 0, 1, 0, s6, 0.1}}},
      {"boxes going back", "ab cd", line, {flat(0.5, 0.7), flat(0.1, 0.3)},
       {{"ab ", 0, 0, s3, 0, 0, 0.1}, {"cd", s3, 0, 1, 0, s3, 0.1}}},
      {"back by less than 0.002 is still forward", "ab cd", line, {flat(0.5, 0.6), flat(0.4995, 0.7)},
       {{"ab", 0.5, 0, 0.6, 0, 0.5, 0.1}, {"cd", 0.4995, 0, 0.7, 0, 0.4995, 0.1}}},
      {"one word may fill the line", "single", line, {line}, {{"single", 0, 0, 1, 0, 0, 0.1}}},
      {"a space only across a gap", "ab cd ef", line, {flat(0, 0.3), flat(0.3, 0.6), flat(0.7, 1)},
       {{"ab", 0, 0, 0.3, 0, 0, 0.1}, {"cd ", 0.3, 0, 0.7, 0, 0.3, 0.1}, {"ef", 0.7, 0, 1, 0, 0.7, 0.1}}},
      {"a missing box on a leaning line", "ab cd", leaning, {std::nullopt, flat(0.6, 1)},
       {{"ab ", 0, 0, 0.6, 0.06, -0.01, 0.1}, {"cd", 0.6, 0.06, 1, 0.1, 0.59, 0.16}}},
      {"no words", "   ", line, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size_t next = 0;
    // The character range asked for is ignored and boxes go out by call order, so a case only
    // holds if words_in asks once per word, from left to right. Past the end of the list the
    // answer is "no box".
    BoxFn box = [&](size_t, size_t) { return next < c.boxes.size() ? c.boxes[next++] : std::nullopt; };
    EngineLine got = words_in(c.text, box, c.line);
    // Must stop the test on a mismatch, because the loop below indexes the expected words by the
    // same k.
    ASSERT_EQ(got.size(), c.words.size());
    for (size_t k = 0; k < got.size(); ++k) {
      const Expect& e = c.words[k];
      const Corners& g = got[k].corners;
      EXPECT_EQ(got[k].text, e.text);
      EXPECT_NEAR(g.bl.x, e.blx, 1e-9);
      EXPECT_NEAR(g.bl.y, e.bly, 1e-9);
      EXPECT_NEAR(g.br.x, e.brx, 1e-9);
      EXPECT_NEAR(g.br.y, e.bry, 1e-9);
      EXPECT_NEAR(g.tl.x, e.tlx, 1e-9);
      EXPECT_NEAR(g.tl.y, e.tly, 1e-9);
    }
  }
}

TEST(TesseractTsv, WordRowsGroupedIntoLinesInFirstOrder) {
  // Only level 5 rows are words. "Other" stands between two words of the first line, so grouping
  // has to go by the block, paragraph and line numbers and not by neighbouring rows. The rows with
  // blank text or no text column are skipped, the stray \xff byte and the \r are dropped, and the
  // last row counts without a newline.
  std::string tsv =
      "level\tpage_num\tblock_num\tpar_num\tline_num\tword_num\tleft\ttop\twidth\theight\tconf\ttext\n"
      "1\t1\t0\t0\t0\t0\t0\t0\t1000\t500\t-1\t\n"
      "4\t1\t1\t1\t1\t0\t100\t100\t800\t50\t-1\tnot a word\n"
      "5\t1\t1\t1\t1\t1\t100\t100\t200\t50\t96\tHello\n"
      "5\t1\t2\t1\t1\t1\t100\t400\t100\t50\t90\tOther\r\n"
      "5\t1\t1\t1\t1\t2\t350\t100\t300\t50\t95\twor\xffld\n"
      "5\t1\t1\t1\t1\t3\t700\t100\t100\t50\t95\t   \n"
      "5\t1\t1\t1\t1\t4\t700\t100\t100\t50\t95\n"
      "5\t1\t1\t1\t2\t1\t100\t300\t100\t50\t90\tSecond";
  auto lines = parse_tesseract_tsv(tsv, 1000, 500);
  ASSERT_EQ(lines.size(), 3u);
  ASSERT_EQ(lines[0].size(), 2u);
  EXPECT_EQ(lines[0][0].text, "Hello ");
  EXPECT_EQ(lines[0][1].text, "world");
  EXPECT_NEAR(lines[0][0].corners.bl.x, 0.1, 1e-9);
  // Pixels count down from the top, corners up from the bottom: the word ends at 100 + 50 = 150 of
  // 500, so its baseline is 1 - 0.3 = 0.7 and its top 1 - 0.2 = 0.8.
  EXPECT_NEAR(lines[0][0].corners.bl.y, 0.7, 1e-9);
  EXPECT_NEAR(lines[0][0].corners.tl.y, 0.8, 1e-9);
  EXPECT_NEAR(lines[0][0].corners.br.x, 0.35, 1e-9);  // reaches to the next word
  EXPECT_NEAR(lines[0][1].corners.br.x, 0.65, 1e-9);
  ASSERT_EQ(lines[1].size(), 1u);
  EXPECT_EQ(lines[1][0].text, "Other");
  EXPECT_NEAR(lines[1][0].corners.bl.y, 0.1, 1e-9);
  ASSERT_EQ(lines[2].size(), 1u);
  EXPECT_EQ(lines[2][0].text, "Second");
  EXPECT_TRUE(parse_tesseract_tsv("level\ttext\n", 10, 10).empty());
}

}  // namespace
}  // namespace oz::scanwords
