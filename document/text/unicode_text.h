// Text as code points: UTF-8 in and out, and the Unicode classes the text engine tests.
#pragma once

#include <string>
#include <string_view>

namespace oz {

// Invalid bytes become U+FFFD.
std::u32string utf8_to_u32(std::string_view text);
std::string u32_to_utf8(std::u32string_view text);
void append_utf8(std::string& out, char32_t c);

// Unicode white space (the characters with the White_Space property).
bool is_space(char32_t c);
bool is_blank(std::u32string_view text);
bool is_blank_utf8(std::string_view text);

// Trims Unicode white space at both ends / at the end.
std::u32string_view trim(std::u32string_view text);
std::u32string_view trim_end(std::u32string_view text);
// Each run of Unicode white space as one space (a leading run too).
std::u32string single_spaced(std::u32string_view text);

// The same on UTF-8 text, without converting it (bytes that aren't UTF-8 are kept).
std::string_view trim_utf8(std::string_view text);
// Each run of white space as one space, the ends trimmed.
std::string one_spaced_utf8(std::string_view text);

}  // namespace oz

namespace oz {

// The Latin ligatures (ﬀ ﬁ ﬂ ﬃ ﬄ ﬅ ﬆ): the letters one stands for (none for other
// characters), and the ligature standing for the letters (ﬅ for st; 0 when none does).
const char32_t* ligature_letters(char32_t c);
char32_t ligature_of(std::u32string_view letters);

// A letter of the scripts of India and South-East Asia as its canonical parts (Tamil ொ as
// ெ and ா), Thai and Lao sara am as the two signs it is drawn with: a vowel sign drawn in two
// parts may read back so. Other characters are appended as they are.
void append_letter_parts(std::u32string& out, char32_t c);

// Unicode general categories (ICU).
bool is_letter(char32_t c);
bool is_lower(char32_t c);
bool is_alnum(char32_t c);
char32_t to_lower(char32_t c);
std::string lower_utf8(std::string_view text);

}  // namespace oz
