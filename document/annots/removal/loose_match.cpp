/*
 * Cuts given texts out of a string even where case or separators differ. The texts are first
 * folded into needles, and each needle then runs over the string in turn, seeing what the earlier
 * ones left. Needle and string go through the same decoding, folding and separator test, so a
 * change to one side must reach the other.
 */
#include "document/annots/removal/loose_match.h"

#include <algorithm>

namespace oz {

namespace {

constexpr int MAX_SEPARATORS = 3;  // between two characters: "4917 - 6100" still matches

struct CodePoint {
  char32_t c;
  size_t at, len;  // its bytes in the text
};

// A stray continuation byte, or a lead byte whose sequence would run past the end, becomes a
// one-byte point, so the points cover the text without gaps.
std::vector<CodePoint> code_points(std::string_view s) {
  std::vector<CodePoint> out;
  for (size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
    if (i + len > s.size()) len = 1;
    char32_t c = len == 1 ? b : b & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back({c, i, len});
    i += len;
  }
  return out;
}

// Lower case for the scripts names and numbers are written in here: Latin, Greek, Cyrillic.
char32_t folded(char32_t c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB) ||
      (c >= 0x410 && c <= 0x42F))
    return c + 0x20;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  if (c >= 0x100 && c <= 0x137 && c % 2 == 0) return c + 1;
  return c;
}

bool separator(char32_t c) {
  return (c > 0 && c <= ' ') || c == '-' || c == '.' || c == '/' || c == 0xA0 || c == 0x2009 || (c >= 0x2010 && c <= 0x2014) ||
         c == 0x202F || c == 0x2212;
}

// Beyond ASCII every character counts but the separators: an en dash or no-break space before
// a number leaves it standing alone.
bool word_char(char32_t c) {
  return (c >= 0x80 && !separator(c)) || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

LooseText::LooseText(std::string_view utf8) {
  for (const CodePoint& p : code_points(utf8))
    if (!separator(p.c)) chars_.push_back(folded(p.c));
  // Counted after the separators are dropped: "1-2" leaves two characters, and a needle emptied
  // here matches nothing.
  if (chars_.size() < 3) chars_.clear();
}

bool LooseText::cut_from(std::string& text) const {
  if (chars_.empty()) return false;
  std::vector<CodePoint> points = code_points(text);
  std::string kept;
  bool cut = false;
  size_t copied = 0;  // bytes of text already in kept or cut
  for (size_t i = 0; i < points.size(); ++i) {
    // A match may not start inside a word: needle "4917" passes over "A4917".
    if (folded(points[i].c) != chars_[0] || (i > 0 && word_char(points[i - 1].c))) continue;
    size_t at = i + 1;
    bool whole = true;
    for (size_t k = 1; k < chars_.size() && whole; ++k) {
      // A fourth separator in a row fails the comparison below, since needles hold no separators.
      int skipped = 0;
      while (at < points.size() && skipped < MAX_SEPARATORS && separator(points[at].c)) ++at, ++skipped;
      whole = at < points.size() && folded(points[at].c) == chars_[k];
      ++at;
    }
    if (!whole || (at < points.size() && word_char(points[at].c))) continue;
    kept.append(text, copied, points[i].at - copied);
    copied = at < points.size() ? points[at].at : text.size();
    cut = true;
    // The loop's increment then lands on the first point after the match, so matches never
    // overlap.
    i = at - 1;
  }
  if (!cut) return false;
  kept.append(text, copied, std::string::npos);
  text = std::move(kept);
  return true;
}

std::vector<LooseText> loose_texts(const std::vector<std::string>& texts) {
  std::vector<LooseText> out;
  for (const std::string& t : texts) {
    LooseText needle(t);
    if (!needle.empty() && std::find(out.begin(), out.end(), needle) == out.end()) out.push_back(std::move(needle));
  }
  // Were "4917" cut before "4917 6100", the " 6100" would stay behind and the longer needle would
  // no longer match.
  std::stable_sort(out.begin(), out.end(), [](const LooseText& a, const LooseText& b) { return a.size() > b.size(); });
  return out;
}

bool cut_loose(std::string& text, const std::vector<LooseText>& needles) {
  bool cut = false;
  for (const LooseText& needle : needles) cut |= needle.cut_from(text);
  return cut;
}

}  // namespace oz
