#include "ai/docprep/text_checks.h"

#include <unicode/uchar.h>

#include <string>

#include "document/text/unicode_text.h"

namespace oz::ai {

namespace {

constexpr int kShortLine = 30;
constexpr int kShortLinesForTable = 8;
constexpr size_t kFewestWords = 8;
constexpr double kOddShare = 0.35;

bool is_symbol_or_punctuation(char32_t c) {
  auto mask = U_GET_GC_MASK(static_cast<UChar32>(c));
  return (mask & (U_GC_S_MASK | U_GC_P_MASK)) != 0;
}

bool is_odd_char(char32_t c) {
  if (c < 0x80) return std::u32string_view(U"\\|+#<>~^`").find(c) != std::u32string_view::npos;
  if (std::u32string_view(U"\u2018\u2019\u201C\u201D\u2013\u2014\u2022\u2026").find(c) != std::u32string_view::npos)
    return false;
  return is_symbol_or_punctuation(c);
}

bool is_wrapping_mark(char32_t c) {
  return std::u32string_view(U".,;:!?'\"()[]-\u2018\u2019\u201C\u201D\u00AB\u00BB*").find(c) != std::u32string_view::npos;
}

bool is_odd_word(std::u32string_view word) {
  while (!word.empty() && is_wrapping_mark(word.front())) word.remove_prefix(1);
  while (!word.empty() && is_wrapping_mark(word.back())) word.remove_suffix(1);
  if (word.size() <= 2) return false;
  word = word.substr(1, word.size() - 2);
  for (char32_t c : word)
    if (is_odd_char(c)) return true;
  return false;
}

bool has_letter(std::u32string_view word) {
  for (char32_t c : word)
    if (is_letter(c)) return true;
  return false;
}

}  // namespace

bool looks_tabular(std::string_view text) {
  int short_lines = 0;
  std::u32string all = utf8_to_u32(text);
  std::u32string_view rest = all;
  while (!rest.empty()) {
    size_t end = rest.find(U'\n');
    std::u32string_view line = trim(rest.substr(0, end));
    if (!line.empty() && line.size() <= size_t(kShortLine) && ++short_lines >= kShortLinesForTable) return true;
    if (end == std::u32string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return false;
}

bool garbled_text(std::string_view text) {
  std::u32string all = utf8_to_u32(text);
  size_t words = 0, odd = 0;
  size_t i = 0;
  while (i < all.size()) {
    while (i < all.size() && is_space(all[i])) ++i;
    size_t start = i;
    while (i < all.size() && !is_space(all[i])) ++i;
    std::u32string_view word(all.data() + start, i - start);
    if (word.size() < 2 || !has_letter(word)) continue;
    ++words;
    if (is_odd_word(word)) ++odd;
  }
  if (words < kFewestWords) return false;
  return double(odd) >= kOddShare * double(words);
}

}  // namespace oz::ai
