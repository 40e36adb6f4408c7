// The value of one hexadecimal digit, for decoding %XX escapes.
#pragma once

#include <cctype>

namespace oz {

// -1 for a character that is no hex digit.
inline int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = char(std::tolower(static_cast<unsigned char>(c)));
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

}  // namespace oz
