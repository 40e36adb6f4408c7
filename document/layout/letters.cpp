/*
 * Decodes the texts with ICU and keeps one flag per possible code point, so a letter repeated in
 * any later text is dropped.
 */
#include "document/layout/letters.h"

#include <unicode/utf8.h>

namespace oz::layout {

std::u32string letters_of(const std::vector<std::string>& texts) {
  std::vector<bool> seen(0x110000);
  std::u32string letters;
  for (const auto& text : texts) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    int32_t length = int32_t(text.size()), i = 0;
    while (i < length) {
      UChar32 c;
      U8_NEXT(s, i, length, c);
      // Broken bytes come back negative, with i already moved past them.
      if (c < 0 || seen[size_t(c)]) continue;
      seen[size_t(c)] = true;
      letters += char32_t(c);
    }
  }
  return letters;
}

}  // namespace oz::layout
