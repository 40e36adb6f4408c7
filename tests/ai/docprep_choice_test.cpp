// The pure steps of preparing a document for an AI: junk-font and table looks, page ranges,
// the document block and the choice of pages under a character budget.
#include <gtest/gtest.h>

#include "ai/docprep/page_choice.h"
#include "ai/docprep/text_checks.h"

namespace oz::ai {
namespace {

struct TextCase {
  const char* what;
  std::string text;
  bool garbled;
};

TEST(GarbledText, JudgesTheShareOfOddWords) {
  const std::vector<TextCase> cases = {
      {"seven junk words are too few", "a+bc d#ef g+hi j#kl m+no p#qr s+tu", false},
      {"four of ten words hold + or #", "a+bc d#ef g+hi j#kl plain words here stay quite clean", true},
      {"three of ten stay below 0.35", "a+bc d#ef g+hi plain words here stay quite clean today", false},
      {"marks at a word's ends are not looked at", "total: 45% #tag done! (see) [x] a|  was:# ok- «fine» more", false},
      {"a non-ASCII symbol inside a word is odd", "a\u00A7bc d\u00A7ef g\u00A7hi j\u00A7kl plain words here stay quite clean", true},
      {"typographic marks inside words are not", "it\u2019s don\u2019t a\u2013b x\u2014y c\u2022d e\u2026f g\u201Ch\u201Di more words", false},
      {"words need a letter and two characters", "1+2 3#4 5+6 7#8 9+0 a b c d e f g h", false},
      {"other scripts count as letters", "\u0430+\u0431\u0432 \u0433#\u0434\u0435 \u0436+\u0437\u0438 \u043A#\u043B\u043C one two three four five six", true},
  };
  for (const auto& c : cases) EXPECT_EQ(garbled_text(c.text), c.garbled) << c.what;
}

TEST(LooksTabular, NeedsEightShortLines) {
  std::string seven = "a\nb\nc\nd\ne\nf\ng\n" + std::string(31, 'x');
  EXPECT_FALSE(looks_tabular(seven));
  EXPECT_TRUE(looks_tabular(seven + "\n  h  \n"));
  EXPECT_FALSE(looks_tabular("\n\n\n\n\n\n\n\n\n"));
}

TEST(PageRanges, WritesOneBasedRuns) {
  const std::vector<std::pair<std::vector<int>, std::string>> cases = {
      {{}, ""}, {{3}, "4"}, {{0, 2, 3}, "1, 3-4"}, {{0, 1, 2, 5}, "1-3, 6"}, {{0, 1, 3, 4, 9}, "1-2, 4-5, 10"}};
  for (const auto& [pages, text] : cases) EXPECT_EQ(page_ranges(pages), text);
}

TEST(DocumentBlock, IsExactlyTheTaggedPages) {
  std::vector<std::string> texts = {"  first page \n", "second", "third\n"};
  EXPECT_EQ(document_block(texts, {2, 0}, "Letter \"A\".pdf"),
            "<document name=\"Letter 'A'.pdf\" pages=\"3\">\n"
            "<page number=\"3\">\nthird\n</page>\n"
            "<page number=\"1\">\nfirst page\n</page>\n"
            "</document>");
  EXPECT_EQ(document_block(texts, {}, "x.pdf"), "<document name=\"x.pdf\" pages=\"3\">\n</document>");
}

std::vector<std::string> pages_of(int n, int chars) { return std::vector<std::string>(size_t(n), std::string(size_t(chars), 'x')); }

struct PickCase {
  const char* what;
  std::vector<std::string> texts;
  std::string query, mode;
  int budget;
  std::vector<int> pages;
  bool partial;
};

TEST(PickPages, ChoosesWhatFitsTheBudget) {
  auto ranked = pages_of(6, 900);
  ranked[2] = "the invoice total " + std::string(880, 'x');
  ranked[4] = "invoice invoice " + std::string(880, 'x');
  auto ties = pages_of(6, 900);
  ties[1] = "refund " + std::string(890, 'x');
  ties[3] = "refund " + std::string(890, 'x');
  auto mixed = std::vector<std::string>{"short", "", "also short"};
  const std::vector<PickCase> cases = {
      {"everything fits: every non-blank page", mixed, "", "ask", 100, {0, 2}, false},
      {"summary spreads evenly, step 2", pages_of(10, 1000), "", "summary", 4000, {0, 1, 3, 5}, true},
      {"a blank query spreads too", pages_of(10, 1000), "  ", "ask", 4000, {0, 1, 3, 5}, true},
      {"words on no page: page 1 only", pages_of(10, 1000), "zebra", "ask", 4000, {0}, true},
      {"best match and the page after it", ranked, "invoice", "ask", 3000, {0, 4, 5}, true},
      {"equal scores: the higher page first", ties, "refund", "ask", 2700, {0, 3, 4}, true},
      {"stop words and short tokens count for nothing", ranked, "the of", "ask", 3000, {0}, true},
  };
  for (const auto& c : cases) {
    PagePick pick = pick_pages(c.texts, c.query, c.mode, c.budget, {"the"});
    EXPECT_EQ(pick.pages, c.pages) << c.what;
    EXPECT_EQ(pick.partial, c.partial) << c.what;
    EXPECT_FALSE(pick.clipped) << c.what;
  }
}

TEST(PickPages, TakesTheBestPageCutWhenNoneFits) {
  auto big = pages_of(3, 5000);
  big[2] = "contract " + std::string(4990, 'x');
  PagePick spread = pick_pages(big, "", "summary", 4000, {});
  EXPECT_EQ(spread.pages, std::vector<int>{0});
  EXPECT_EQ(spread.clipped, 0);
  PagePick asked = pick_pages(big, "contract", "ask", 4000, {});
  EXPECT_EQ(asked.pages, std::vector<int>{2});
  EXPECT_EQ(asked.clipped, 2);
  EXPECT_TRUE(asked.partial);
}

}  // namespace
}  // namespace oz::ai
