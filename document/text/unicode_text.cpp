/*
 * Converts between UTF-8 and code points, and tests, trims, lowers and splits characters.
 * Malformed input does not stop the decoding: it turns into U+FFFD. White space is defined twice,
 * by is_space for code points and by space_at for raw UTF-8 bytes, and the two sets must stay
 * equal for both families of trimming to agree. Letter classes, lower case and canonical parts
 * come from ICU, while ligatures come from a small table searched in both directions.
 */
#include "document/text/unicode_text.h"

namespace oz {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Length of the sequence a lead byte starts, 0 for a byte that cannot lead.
int sequence_length(unsigned char lead) {
  // C0 and C1 could only start overlong forms, and F5 and above would pass U+10FFFF, so neither
  // may lead.
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

std::u32string utf8_to_u32(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    unsigned char lead = (unsigned char)text[i];
    int n = sequence_length(lead);
    // Only one byte is consumed, so what follows is tried again: a final E2 82 gives two
    // replacement characters.
    if (n == 0 || i + n > text.size()) {
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    // The mask keeps the lead byte's payload: 0x1F for two bytes, 0x0F for three, 0x07 for four.
    // E2 82 AC starts as 2, becomes 0x82, then 0x20AC.
    char32_t c = n == 1 ? lead : lead & (0x7F >> n);
    bool ok = true;
    for (int k = 1; k < n && ok; ++k) {
      unsigned char b = (unsigned char)text[i + k];
      ok = (b & 0xC0) == 0x80;
      c = (c << 6) | (b & 0x3F);
    }
    // Overlong forms and surrogates are not characters.
    if (ok && ((n == 3 && c < 0x800) || (n == 4 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c <= 0xDFFF)))
      ok = false;
    out.push_back(ok ? c : kReplacement);
    // A bad sequence skips just its lead byte, so valid text right after it survives: E2 41 42
    // gives U+FFFD, "A", "B".
    i += ok ? n : 1;
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  // Values UTF-8 can't carry are replaced before encoding, so what is appended is well formed.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
  if (c < 0x80) {
    out.push_back(char(c));
  } else if (c < 0x800) {
    out.push_back(char(0xC0 | (c >> 6)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(char(0xE0 | (c >> 12)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (c >> 18)));
    out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  }
}

std::string u32_to_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) append_utf8(out, c);
  return out;
}

bool is_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// An empty text counts as blank.
bool is_blank(std::u32string_view text) {
  for (char32_t c : text)
    if (!is_space(c)) return false;
  return true;
}

bool is_blank_utf8(std::string_view text) { return is_blank(utf8_to_u32(text)); }

std::u32string_view trim_end(std::u32string_view text) {
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

std::u32string single_spaced(std::u32string_view text) {
  std::u32string out;
  for (char32_t c : text) {
    if (is_space(c)) {
      if (!out.empty() && out.back() != U' ') out += U' ';
    } else {
      out += c;
    }
  }
  return out;
}

namespace {

// The bytes of the white-space character starting at i, 0 when there is none.
size_t space_at(std::string_view s, size_t i) {
  // Bytes past the end read as 0, which matches no case, so a character cut off at the end is not
  // taken for a space.
  auto byte = [&](size_t k) { return k < s.size() ? (unsigned char)s[k] : 0u; };
  unsigned a = byte(i);
  if (a == 0x20 || (a >= 0x09 && a <= 0x0D)) return 1;
  // Continuation bytes fall below 0xC2 and answer 0, which lets one_spaced_utf8 step byte by byte
  // without finding a space inside another character.
  if (a < 0xC2) return 0;
  unsigned b = byte(i + 1), c = byte(i + 2);
  if (a == 0xC2) return b == 0x85 || b == 0xA0 ? 2 : 0;
  if (a == 0xE1) return b == 0x9A && c == 0x80 ? 3 : 0;
  if (a == 0xE2 && b == 0x80) return (c >= 0x80 && c <= 0x8A) || c == 0xA8 || c == 0xA9 || c == 0xAF ? 3 : 0;
  if (a == 0xE2 && b == 0x81) return c == 0x9F ? 3 : 0;
  if (a == 0xE3) return b == 0x80 && c == 0x80 ? 3 : 0;
  return 0;
}

// Each length is accepted only if the space ends exactly at the end of the text: for "a" and C2 A0
// the first test fails and the second gives 2.
size_t space_before(std::string_view s) {
  size_t n = s.size();
  if (n >= 1 && space_at(s, n - 1) == 1) return 1;
  if (n >= 2 && space_at(s, n - 2) == 2) return 2;
  if (n >= 3 && space_at(s, n - 3) == 3) return 3;
  return 0;
}

}  // namespace

// The result is a view into the caller's text and lives no longer than it.
std::string_view trim_utf8(std::string_view text) {
  for (size_t n; (n = space_at(text, 0)) > 0;) text.remove_prefix(n);
  for (size_t n; (n = space_before(text)) > 0;) text.remove_suffix(n);
  return text;
}

std::string one_spaced_utf8(std::string_view text) {
  text = trim_utf8(text);
  std::string out;
  out.reserve(text.size());
  size_t run = 0;  // start of the characters not yet copied
  for (size_t i = 0; i < text.size();) {
    size_t n = space_at(text, i);
    if (n == 0) {
      ++i;
      continue;
    }
    // Only the first space of a run has characters waiting before it, so only it writes a space.
    // In "a  b" the first space copies "a" and adds one, the second just moves `run` on.
    if (i > run) out.append(text, run, i - run).push_back(' ');
    i += n;
    run = i;
  }
  out.append(text, run);
  return out;
}

std::u32string_view trim(std::u32string_view text) {
  text = trim_end(text);
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  return text;
}

}  // namespace oz

#include <unicode/uchar.h>
#include <unicode/unorm2.h>

namespace oz {

void append_letter_parts(std::u32string& out, char32_t c) {
  // Canonical decomposition leaves these two whole, so they are split by hand: U+0E33 becomes
  // U+0E4D and U+0E32.
  if (c == 0x0E33 || c == 0x0EB3) {
    out += char32_t(c == 0x0E33 ? 0x0E4D : 0x0ECD);
    out += char32_t(c - 1);
    return;
  }
  UErrorCode status = U_ZERO_ERROR;
  // Outside this range nothing is split, so "é" stays one character. No decomposition, or one
  // longer than the buffer, also leaves the character as it is.
  const UNormalizer2* nfd = c >= 0x0900 && c <= 0x0EFF ? unorm2_getNFDInstance(&status) : nullptr;
  UChar parts[8];
  int32_t len = nfd && U_SUCCESS(status) ? unorm2_getDecomposition(nfd, UChar32(c), parts, 8, &status) : -1;
  if (len <= 0 || U_FAILURE(status)) {
    out += c;
    return;
  }
  for (int32_t k = 0; k < len; ++k) out += char32_t(parts[k]);  // these scripts stay in the BMP
}

bool is_letter(char32_t c) { return u_isalpha(UChar32(c)); }
bool is_lower(char32_t c) { return u_islower(UChar32(c)); }
bool is_alnum(char32_t c) { return u_isalnum(UChar32(c)); }
char32_t to_lower(char32_t c) { return char32_t(u_tolower(UChar32(c))); }

std::string lower_utf8(std::string_view text) {
  std::u32string chars = utf8_to_u32(text);
  // The mapping is one code point to one, so the number of code points doesn't change, though the
  // number of bytes may.
  for (char32_t& c : chars) c = to_lower(c);
  return u32_to_utf8(chars);
}

namespace {

// Two entries are spelled "st", and ligature_of answers the first, so their order matters.
constexpr std::pair<char32_t, const char32_t*> kLigatures[] = {
    {U'ﬀ', U"ff"}, {U'ﬁ', U"fi"}, {U'ﬂ', U"fl"}, {U'ﬃ', U"ffi"}, {U'ﬄ', U"ffl"}, {U'ﬅ', U"st"}, {U'ﬆ', U"st"}};

}  // namespace

const char32_t* ligature_letters(char32_t c) {
  for (const auto& [ligature, letters] : kLigatures)
    if (ligature == c) return letters;
  return nullptr;
}

char32_t ligature_of(std::u32string_view letters) {
  for (const auto& [ligature, spelled] : kLigatures)
    if (letters == spelled) return ligature;
  return 0;
}

}  // namespace oz
