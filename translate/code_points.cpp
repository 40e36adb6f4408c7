/*
 * Both directions go through ICU's UTF-16 strings, so invalid UTF-8 turns into U+FFFD and doesn't
 * come back as the same bytes.
 */
#include "translate/code_points.h"

#include <unicode/unistr.h>

namespace oz::translate {

std::u32string code_points(std::string_view utf8) {
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  std::u32string out;
  for (int32_t i = 0; i < u.length();) {
    UChar32 c = u.char32At(i);
    out += static_cast<char32_t>(c);
    // Steps over both halves of a surrogate pair, so such a character counts once.
    i += U16_LENGTH(c);
  }
  return out;
}

std::string utf8_of(const std::u32string& text) {
  icu::UnicodeString u;
  for (char32_t c : text) u.append(static_cast<UChar32>(c));
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace oz::translate
