/*
 * Compares two page layouts line by line and word by word, and explains any difference other than
 * one replaced word. Both texts are first cut into lines of normalised words, so spacing and blank
 * lines don't count. Lines that differ are then checked for the single expected replacement, and
 * the ones that fail it are quoted in the answer.
 */
#include "tests/support/line_words.h"

#include <algorithm>
#include <regex>
#include <vector>

#include "document/text/text_edit.h"

namespace oz::test {

namespace {

using Line = std::vector<std::string>;

std::vector<Line> lines_of(const std::string& layout) {
  static const std::regex word("\\S+");
  std::vector<Line> lines;
  size_t start = 0;
  while (start < layout.size()) {
    // The last line may lack a newline: find then gives npos, min turns it into the text's end,
    // and the loop stops after it.
    size_t end = std::min(layout.find('\n', start), layout.size());
    std::string text = layout.substr(start, end - start);
    Line words;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), word); it != std::sregex_iterator(); ++it)
      words.push_back(normalise_text(it->str()));
    if (!words.empty()) lines.push_back(words);
    start = end + 1;
  }
  return lines;
}

std::string joined(const Line& line) {
  std::string out;
  for (const std::string& w : line) out += (out.empty() ? "" : " ") + w;
  return out;
}

// Whether the line reads as before but for one word.
bool one_word_fixed(const Line& before, const Line& after, const std::string& word, const std::string& replaced_by) {
  if (before.size() != after.size()) return false;
  int fixed = 0;
  for (size_t k = 0; k < before.size(); ++k) {
    if (before[k] == after[k]) continue;
    std::string expected = before[k];
    // The word may sit inside a longer one: with "teh" replaced by "the", "(teh)," must become
    // "(the),". Only its first occurrence in a word is replaced.
    size_t at = expected.find(word);
    if (at == std::string::npos) return false;
    expected.replace(at, word.size(), replaced_by);
    if (expected != after[k]) return false;
    ++fixed;
  }
  // Two replaced words in a line are as wrong as none.
  return fixed == 1;
}

}  // namespace

std::string reversed(std::string word) {
  std::reverse(word.begin(), word.end());
  return word;
}

// Line counts must agree first, since lines are paired by position. An empty answer needs exactly
// one changed line, with exactly one word replaced in it; two such lines give "2 lines changed".
std::string differs_but_for(const std::string& layout_before, const std::string& layout_after, const std::string& word,
                            const std::string& replaced_by) {
  std::vector<Line> before = lines_of(layout_before), after = lines_of(layout_after);
  if (before.size() != after.size())
    return "the page reads " + std::to_string(after.size()) + " lines, was " + std::to_string(before.size());
  int changed = 0;
  std::string why;
  for (size_t l = 0; l < before.size(); ++l) {
    if (before[l] == after[l]) continue;
    ++changed;
    if (!one_word_fixed(before[l], after[l], word, replaced_by))
      why += "\"" + joined(before[l]) + "\" reads \"" + joined(after[l]) + "\"\n";
  }
  if (changed == 0) return "no line changed";
  if (changed > 1 && why.empty()) return std::to_string(changed) + " lines changed";
  return why;
}

}  // namespace oz::test
