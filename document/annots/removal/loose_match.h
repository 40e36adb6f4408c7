// Texts matched the way the personal-number finder reads numbers: letters in any case, and
// spaces, dashes, dots or slashes allowed between the characters (a card written
// "4917 6100", "4917-6100" or "4917.6100"; "PZ 87 65 43 B" for "pz876543b").
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace oz {

class LooseText {
 public:
  // Empty when the text has fewer than three letters, digits or other marks.
  explicit LooseText(std::string_view utf8);
  bool empty() const { return chars_.empty(); }
  size_t size() const { return chars_.size(); }
  bool operator==(const LooseText& other) const { return chars_ == other.chars_; }

  // `text` with every occurrence that no letter or digit touches taken out; whether one was.
  bool cut_from(std::string& text) const;

 private:
  std::u32string chars_;  // folded to lower case, separators left out
};

// The texts to take out, each once, longest first.
std::vector<LooseText> loose_texts(const std::vector<std::string>& texts);

// Takes every one out of `text`; whether one was.
bool cut_loose(std::string& text, const std::vector<LooseText>& needles);

}  // namespace oz
