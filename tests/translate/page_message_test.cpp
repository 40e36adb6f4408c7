// The texts a translation job builds: excerpts of neighbours, the page message, notes, progress.
#include "translate/page_message.h"

#include <gtest/gtest.h>

namespace oz::translate {
namespace {

TEST(TranslatePageTexts, HeadsAndTailsCutAtWordsInCharacters) {
  struct Row {
    std::string got, want;
  };
  // "alpha beta gamma delta" at 12 would end in "alpha beta g", so head steps back to the last
  // space. For "ab cdefghijklmnop" that would leave only "ab", so the cut inside the word stays.
  // The accented row takes two bytes per letter in UTF-8 and shows that the limit counts
  // characters. Notes are cut at line ends instead, so a partial third line is dropped.
  std::vector<Row> rows = {
      {head("  short  ", 10), "short"},
      {head("alpha beta gamma delta", 12), "alpha beta"},
      {head("ab cdefghijklmnop", 12), "ab cdefghijk"},
      {head("\u00e9\u00e9\u00e9\u00e9\u00e9 \u00e9\u00e9\u00e9\u00e9\u00e9", 8), "\u00e9\u00e9\u00e9\u00e9\u00e9"},
      {tail("alpha beta gamma delta", 12), "gamma delta"},
      {tail("abcdefghijklmnop qr", 12), "hijklmnop qr"},
      {tail("one two\nthree four", 12), "three four"},
      {trim_notes("  line one\nline two\nline three ", 20), "line one\nline two"},
      {trim_notes("abcdef", 3), "abc"},
      {translating_line({3}, 0, 1), "Translating page 4\u2026"},
      {translating_line({0, 1, 2, 5}, 2, 8), "Translating pages 1-3, 6 (2 of 8 done)\u2026"},
      {translating_line({4}, 1, 3), "Translating page 5 (1 of 3 done)\u2026"},
  };
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].got, rows[i].want) << "row " << i;
}

TEST(TranslatePageTexts, MessagePartsComeInOrderAndSkipStartOnlyAfterASentPage) {
  // Short made-up templates make each part, its order and its page numbers visible in the result.
  Record section{{"notes_block", "N[{notes}]"},         {"before_block", "B{prev}[{text}]"},
                 {"after_block", "A{next}[{text}]"},    {"skip_start", "S{page}<{prev}"},
                 {"finish_end", "F{page}>{next}"},      {"prompt", "P{page} {name} {language}"},
                 {"pictures_prompt", "Q{page} {{x}}"}};
  // Index 3 is page 4 in the message, which makes its neighbours pages 3 and 5.
  PageMessage page{3, "doc.pdf", "French", "n", "tail", "head", true, false};
  EXPECT_EQ(page_message(section, page), "N[n]\n\nB3[tail]\n\nA5[head]\n\nS4<3\n\nF4>5\n\nP4 doc.pdf French");
  // The tail is still given, but the model is no longer told to skip a start that no earlier
  // request covered.
  page.before_sent = false;
  page.notes.clear();
  EXPECT_EQ(page_message(section, page), "B3[tail]\n\nA5[head]\n\nF4>5\n\nP4 doc.pdf French");
  // The first page has no text before it, so even with the sent flag set no skip sentence appears.
  EXPECT_EQ(page_message(section, PageMessage{0, "doc.pdf", "French", "", "", "", true, false}), "P1 doc.pdf French");
  // The last flag selects the pictures prompt. A "{page}" inside the neighbour's text is left
  // alone, while "{{x}}" in the template becomes "{x}".
  EXPECT_EQ(page_message(section, PageMessage{1, "d", "French", "", "", "h {page}", false, true}),
            "A3[h {page}]\n\nF2>3\n\nQ2 {x}");
}

}  // namespace
}  // namespace oz::translate
