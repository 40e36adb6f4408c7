// Fixing a word and rewriting a paragraph on pages pdfTeX and LibreOffice made, read back
// by Poppler.
#include <regex>
#include <sstream>

#include "desktop_editor/text_status.h"
#include "document/fonts/font_resolve.h"
#include "document/text/text_edit.h"
#include "tests/desktop_editor/editor_pdfs.h"
#include "tests/desktop_editor/text_dialog_driver.h"
#include "tests/editing/producer_pdfs.h"

namespace oz::test {
namespace {

namespace fs = std::filesystem;

// The line of the text holding this word, as its words.
std::vector<std::string> line_with(const std::string& text, const std::string& word) {
  // Compares whole words, so "fox" does not match "foxes". The first line that matches wins;
  // without one the result is empty, which then fails the comparison with the expected words.
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> words = words_of(line);
    if (std::find(words.begin(), words.end(), word) != words.end()) return words;
  }
  return {};
}

size_t count_of(const std::string& text, const std::string& word) {
  std::vector<std::string> words = words_of(text);
  return size_t(std::count(words.begin(), words.end(), word));
}

struct Maker {
  Producer producer;
  const char* name;
};
// Lets a failing parameter print as its name instead of the raw bytes of the struct.
void PrintTo(const Maker& m, std::ostream* out) { *out << m.name; }

// Every TEST_P below runs once per producer in the list at the end of the file.
class FixText : public TextDialogWindow, public ::testing::WithParamInterface<Maker> {};

TEST_P(FixText, AFixedWordIsNewTheOldGoneAndTheLineOtherwiseTheSame) {
  open_copy(producer_pdf(GetParam().producer));
  // The script is registered before fix_word_at because the dialog is filled in and confirmed
  // during that call; what it showed is read from shown() afterwards.
  when_shown(
      "set t [.textedit.text get]; .textedit.text delete 0 end;"
      ".textedit.text insert 0 [string map {fox cat} $t]; .textedit.ok invoke");
  editor().fix_word_at(point_of("fox"));
  EXPECT_EQ(shown()["title"], "Replace text");
  EXPECT_EQ(shown()["text"], kProducerLine);
  EXPECT_EQ(shown()["selected"], "1");
  EXPECT_FALSE(dialog_open());
  // The page's own face wrote the word, and the status names it as the dialog did.
  std::string original = call({"lindex", shown()["fonts"], "0"});
  // rfind with position 0 only matches at the start, so this is a prefix test.
  EXPECT_EQ(original.rfind("Original - original font (", 0), 0u) << original;
  // "Original - " is 11 characters long, so "Original - original font (X)" leaves "original font
  // (X)" for the status.
  EXPECT_EQ(status(), "Replaced using " + original.substr(11) + ". Ctrl+Z to undo.");
  EXPECT_TRUE(boxes().empty());

  std::string text = saved_text();
  std::vector<std::string> expected = words_of(std::regex_replace(kProducerLine, std::regex("fox"), "cat"));
  EXPECT_EQ(line_with(text, "cat"), expected) << text;
  // Finding the new word is not enough: an old one left underneath it would still be read back
  // here.
  EXPECT_EQ(count_of(text, "fox"), 0u) << text;
  // The paragraph below stays as it was.
  EXPECT_EQ(count_of(text, "justified"), 1u) << text;
  output_of({"/usr/bin/qpdf", "--check", saved.string()});
}

struct BoxWord {
  std::string text;
  double x0, y0, x1;
};

// The words of the line holding `word` as pdftotext -bbox reads them, left to right.
std::vector<BoxWord> bbox_line(const fs::path& pdf, const std::string& word) {
  std::string xml = output_of({"/usr/bin/pdftotext", "-bbox", "-f", "1", "-l", "1", pdf.string(), "-"});
  // The groups are left, top and right edge and then the text; the bottom edge is matched but not
  // kept. The text stays as the XML has it, with entities not decoded.
  std::regex one(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="[\d.]+">([^<]*)</word>)re");
  std::vector<BoxWord> all;
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), one); it != std::sregex_iterator(); ++it)
    all.push_back({(*it)[4], std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3])});
  auto hit = std::find_if(all.begin(), all.end(), [&](const BoxWord& w) { return w.text == word; });
  if (hit == all.end()) return {};
  std::vector<BoxWord> line;
  // Words whose tops lie less than one unit apart count as one line, which allows for small
  // differences between fonts.
  for (const BoxWord& w : all)
    if (std::abs(w.y0 - hit->y0) < 1) line.push_back(w);
  std::sort(line.begin(), line.end(), [](const BoxWord& a, const BoxWord& b) { return a.x0 < b.x0; });
  return line;
}

// Measures from the right edge of a word to the left edge of the next: n words give n - 1 gaps,
// and an empty line or a single word gives none.
std::vector<double> gaps_of(const std::vector<BoxWord>& line) {
  std::vector<double> gaps;
  for (size_t k = 1; k < line.size(); ++k) gaps.push_back(line[k].x0 - line[k - 1].x1);
  return gaps;
}

TEST_P(FixText, SeveralNewWordsRunFromTheLinesStartWithItsOwnWordGap) {
  fs::path original = producer_pdf(GetParam().producer);
  open_copy(original);
  std::vector<double> before = gaps_of(bbox_line(original, "jumps"));
  // Fatal, because the median below indexes into this list and needs enough gaps to mean
  // something.
  ASSERT_GE(before.size(), 5u);
  std::sort(before.begin(), before.end());
  // The median, so one unusual gap does not shift the reference. With 8 sorted gaps it is the one
  // at index 4.
  const double normal = before[before.size() / 2];
  when_shown(
      "set t [.textedit.text get]; .textedit.text delete 0 end;"
      ".textedit.text insert 0 [string map {{quick brown fox} {slow red cat}} $t]; .textedit.ok invoke");
  // The click lands on one word, but the dialog holds the whole line, so the script can exchange
  // three words at once.
  editor().fix_word_at(point_of("fox"));
  saved_text();
  std::vector<BoxWord> line = bbox_line(saved, "cat");
  std::string read;
  for (const BoxWord& w : line) read += w.text + " ";
  EXPECT_EQ(words_of(read), words_of(std::regex_replace(kProducerLine, std::regex("quick brown fox"), "slow red cat")));
  // The new words have other widths than the old ones. Had the rest of the line kept its old
  // positions, the difference would show up as a gap away from the median.
  for (double gap : gaps_of(line)) EXPECT_NEAR(gap, normal, 0.35) << read;
}

TEST_P(FixText, ARewrittenParagraphHoldsTheNewWordsInItsPlace) {
  open_copy(producer_pdf(GetParam().producer));
  const std::string words = "Short new words now fill the place where the justified lines stood.";
  when_shown(kRetypeParagraph, words);
  editor().rewrite_paragraph_at(point_of("stretch"));
  EXPECT_EQ(shown()["title"], "Rewrite paragraph");
  // Compared as words, since line breaks in the dialog need not match those of the source text.
  EXPECT_EQ(words_of(shown()["text"]), words_of(kProducerParagraph));
  EXPECT_EQ(shown()["align"], "Justify");
  EXPECT_TRUE(std::regex_match(status(), std::regex("Paragraph replaced using .+\\. Ctrl\\+Z to undo\\."))) << status();
  // Needs its own check: the ".+" in the pattern above would also accept a "(shrunk to ...)" note.
  EXPECT_EQ(status().find("shrunk"), std::string::npos) << status();

  std::string text = saved_text();
  // These words stand in the old paragraph but not in the new one. "justified" is in both and
  // would prove nothing.
  for (const char* gone : {"stretch", "reader", "Every"}) EXPECT_EQ(count_of(text, gone), 0u) << gone << "\n" << text;
  // At least once, not exactly once, because a word such as "the" occurs several times.
  for (const std::string& word : words_of(words)) EXPECT_GE(count_of(text, word), 1u) << word << "\n" << text;
  EXPECT_EQ(line_with(text, "quick"), words_of(kProducerLine)) << text;
  output_of({"/usr/bin/qpdf", "--check", saved.string()});
}

TEST_P(FixText, AParagraphTooLongForItsBoxShrinksAndSaysToWhatSize) {
  open_copy(producer_pdf(GetParam().producer));
  // Taken before the edit and used again afterwards to find the rewritten paragraph in the same
  // place.
  Point at = point_of("stretch");
  const std::string twice = std::string(kProducerParagraph) + " " + kProducerParagraph;
  when_shown(kRetypeParagraph, twice);
  editor().rewrite_paragraph_at(at);
  std::smatch m;
  // The match results point into the string they came from, so the status needs a named copy that
  // outlives m.
  std::string said = status();
  ASSERT_TRUE(std::regex_match(said, m,
                               std::regex("Paragraph replaced using .+ \\(shrunk to (\\d+\\.\\d+)pt to fit\\)"
                                          "\\. Ctrl\\+Z to undo\\.")))
      << said;
  double used = std::stod(m[1]);
  EXPECT_LT(used, std::stod(shown()["size"]));
  // The page holds the paragraph at the size the status names.
  PagePtr page = model().page(0);
  // Reads the size from the page in memory, independently of the number in the status message.
  std::optional<Paragraph> p = block_at(page.get(), at);
  ASSERT_TRUE(p);
  EXPECT_NEAR(p->size, used, 0.05);
  EXPECT_EQ(count_of(saved_text(), "stretch"), 2u);
}

// A refused edit is an error box under its own title, and no step to undo.
using RefusedEdit = TextDialogWindow;

TEST_F(RefusedEdit, ShowsWhyUnderItsOwnTitleAndLeavesNoStep) {
  open_copy(producer_pdf(Producer::pdftex_cm));
  // Thirty copies of the paragraph are too much even for shrinking, so the edit is refused instead
  // of being set smaller as in the test above.
  std::string many;
  for (int i = 0; i < 30; ++i) many += std::string(kProducerParagraph) + " ";
  when_shown(kRetypeParagraph, many);
  editor().rewrite_paragraph_at(point_of("stretch"));
  // A letter of the private use area: no font here has it.
  when_shown(".textedit.text insert end $pe_text_test::value; .textedit.ok invoke", "\xEF\xA3\xBF");
  editor().fix_word_at(point_of("quick"));
  // No answers were queued, so the watcher closed both boxes with their fallback button. They are
  // listed in the order of the two edits.
  std::vector<Box> shown_boxes = boxes();
  ASSERT_EQ(shown_boxes.size(), 2u);
  EXPECT_EQ(shown_boxes[0], (Box{"Edit paragraph", kEditDoesNotFit}));
  EXPECT_EQ(shown_boxes[1].title, "PDF Editor");
  EXPECT_EQ(shown_boxes[1].message.rfind(kNoFontForLetters, 0), 0u) << shown_boxes[1].message;
  EXPECT_FALSE(model().can_undo());
  EXPECT_FALSE(model().dirty());
}

TEST(ShrinkNote, NamesTheSizeUsedWithADecimalOnceItDiffersByAHundredth) {
  struct Case {
    double asked, used;
    const char* note;
  } cases[] = {{12, 10.5, " (shrunk to 10.5pt to fit)"},
               {12, 9, " (shrunk to 9.0pt to fit)"},
               {12, 11.75, " (shrunk to 11.75pt to fit)"},
               {11.3, 10.8, " (shrunk to 10.8pt to fit)"},
               {12, 12, ""},
               {12, 11.995, ""}};
  for (const Case& c : cases) EXPECT_EQ(editor::shrink_note(c.asked, c.used), c.note) << c.asked << " -> " << c.used;
}

// The lambda's result becomes part of the test's name, where GoogleTest wants letters, digits and
// underscores only.
INSTANTIATE_TEST_SUITE_P(Producers, FixText,
                         ::testing::Values(Maker{Producer::pdftex_cm, "pdfTeX"},
                                           Maker{Producer::libreoffice, "LibreOffice"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace oz::test
