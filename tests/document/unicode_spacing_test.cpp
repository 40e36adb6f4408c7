// White space of UTF-8 text trimmed and made single without converting the text.
#include <gtest/gtest.h>

#include "document/text/unicode_text.h"

namespace oz {
namespace {

TEST(UnicodeSpacing, TrimsAndSpacesEveryKindOfWhiteSpace) {
  struct Case {
    std::string text, trimmed, spaced;
  } cases[] = {
      {"  a  b \t", "a  b", "a b"},
      {"\u00a0\u202f1\u202f234\u00a0", "1\u202f234", "1 234"},
      {"\u3000x\u2028\u2029y\u0085\u205f\u1680", "x\u2028\u2029y", "x y"},
      {"\u2000\u200a\u200bz", "\u200bz", "\u200bz"},  // a zero-width space is no white space
      {"é\xff ", "é\xff", "é\xff"},
      {"\xe2\x80", "\xe2\x80", "\xe2\x80"},
      {" \n ", "", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trim_utf8(c.text), c.trimmed) << c.text;
    EXPECT_EQ(one_spaced_utf8(c.text), c.spaced) << c.text;
    if (u32_to_utf8(utf8_to_u32(c.text)) == c.text) {  // valid UTF-8: as the converting helpers do
      EXPECT_EQ(one_spaced_utf8(c.text), u32_to_utf8(trim(single_spaced(utf8_to_u32(c.text))))) << c.text;
    }
  }
}

}  // namespace
}  // namespace oz
