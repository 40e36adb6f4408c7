// Whether a page read by `pdftotext -layout` before and after fixing one word reads the same
// but for that word: same lines, same words in each, only that word reversed in one line.
#pragma once

#include <string>

namespace oz::test {

// Empty when right, else what reads differently. `word` is the fixed word's letters, found
// in one word of the line (which may carry punctuation); ligatures count as their letters.
std::string differs_but_for(const std::string& layout_before, const std::string& layout_after, const std::string& word,
                            const std::string& replaced_by);

std::string reversed(std::string word);

}  // namespace oz::test
