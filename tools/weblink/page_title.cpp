/*
 * Pulls a page's title out of raw HTML by searching for the tags, without parsing the document.
 * page_title takes the bytes between the first title tag and its closing tag, decodes them to code
 * points, resolves character references, folds white space and cuts the result. Any missing tag
 * gives an empty string, so a page cut off inside its title has none.
 */
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "document/text/unicode_text.h"
#include "tools/weblink/weblink.h"

namespace oz::weblink {

namespace {

// Counted in code points, since the cut is made before the text goes back to UTF-8.
constexpr size_t TITLE_CHARS = 120;

// The named references seen in titles; others stay as written.
constexpr std::pair<std::string_view, char32_t> NAMED[] = {
    {"amp", '&'},        {"lt", '<'},          {"gt", '>'},          {"quot", '"'},        {"apos", '\''},
    {"nbsp", 0xA0},      {"copy", 0xA9},       {"reg", 0xAE},        {"trade", 0x2122},    {"hellip", 0x2026},
    {"mdash", 0x2014},   {"ndash", 0x2013},    {"lsquo", 0x2018},    {"rsquo", 0x2019},    {"ldquo", 0x201C},
    {"rdquo", 0x201D},   {"laquo", 0xAB},      {"raquo", 0xBB},      {"middot", 0xB7},     {"bull", 0x2022},
    {"euro", 0x20AC},    {"pound", 0xA3},      {"yen", 0xA5},        {"cent", 0xA2},       {"sect", 0xA7},
    {"deg", 0xB0},       {"times", 0xD7},      {"divide", 0xF7},     {"auml", 0xE4},       {"ouml", 0xF6},
    {"uuml", 0xFC},      {"Auml", 0xC4},       {"Ouml", 0xD6},       {"Uuml", 0xDC},       {"szlig", 0xDF},
    {"eacute", 0xE9},    {"egrave", 0xE8},     {"ecirc", 0xEA},      {"aacute", 0xE1},     {"agrave", 0xE0},
    {"acirc", 0xE2},     {"iacute", 0xED},     {"oacute", 0xF3},     {"uacute", 0xFA},     {"ntilde", 0xF1},
    {"ccedil", 0xE7},    {"Eacute", 0xC9},     {"aring", 0xE5},      {"oslash", 0xF8},     {"aelig", 0xE6},
    {"thinsp", 0x2009},  {"ensp", 0x2002},     {"emsp", 0x2003},     {"zwnj", 0x200C},     {"zwj", 0x200D},
};

// The casts matter: std::tolower is undefined for a negative char, which bytes above 127 can be.
bool ieq(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower((unsigned char)x) == std::tolower((unsigned char)y); });
}

// Where `<title` starts a title tag (not "<titles"), at or after `from`.
size_t find_tag(std::string_view html, std::string_view tag, size_t from) {
  for (size_t i = from; i + tag.size() <= html.size(); ++i) {
    if (!ieq(html.substr(i, tag.size()), tag)) continue;
    size_t after = i + tag.size();
    // A tag name that ends the text also counts as a match.
    if (after == html.size() || html[after] == '>' || html[after] == '/' || std::isspace((unsigned char)html[after]))
      return i;
  }
  return std::string_view::npos;
}

// One reference at text[i] ("&..."): its character and length, or none.
std::pair<char32_t, size_t> reference(std::u32string_view text, size_t i) {
  size_t j = i + 1;
  if (j < text.size() && text[j] == '#') {
    bool hex = j + 1 < text.size() && (text[j + 1] == 'x' || text[j + 1] == 'X');
    size_t k = j + (hex ? 2 : 1);
    char32_t value = 0;
    size_t digits = 0;
    // Eight digits can't overflow 32 bits: the largest values are 0xFFFFFFFF and 99999999. Digits
    // beyond the eighth stay in the text.
    for (; k < text.size() && digits < 8; ++k, ++digits) {
      char32_t c = text[k];
      int d = c >= '0' && c <= '9' ? int(c - '0') : hex && c >= 'a' && c <= 'f' ? int(c - 'a' + 10)
              : hex && c >= 'A' && c <= 'F' ? int(c - 'A' + 10) : -1;
      if (d < 0) break;
      value = value * (hex ? 16 : 10) + d;
    }
    if (digits == 0) return {0, 0};
    // The semicolon is optional here, unlike for named references. "&#x2014;" gives U+2014 and
    // length 8; without the semicolon the length is 7.
    if (k < text.size() && text[k] == ';') ++k;
    // Zero, surrogates and values past the end of Unicode become the replacement character, so the
    // later UTF-8 encoding gets a valid code point.
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) value = 0xFFFD;
    return {value, k - i};
  }
  for (const auto& [name, c] : NAMED) {
    // This bounds test also covers the comparison below, which reads name.size() characters from
    // j.
    if (j + name.size() >= text.size() || text[j + name.size()] != ';') continue;
    // Case counts, as "Auml" and "auml" are different letters. The 2 added is for "&" and ";", so
    // "&amp;" has length 5.
    if (std::equal(name.begin(), name.end(), text.begin() + j)) return {c, name.size() + 2};
  }
  return {0, 0};
}

// One pass, and decoded characters aren't read again: "&amp;lt;" becomes "&lt;", not "<". An "&"
// that starts no known reference is copied as it is.
std::u32string decode_references(std::u32string_view text) {
  std::u32string out;
  for (size_t i = 0; i < text.size();) {
    auto [c, length] = text[i] == '&' ? reference(text, i) : std::pair<char32_t, size_t>{0, 0};
    if (length) {
      out.push_back(c);
      i += length;
    } else {
      out.push_back(text[i++]);
    }
  }
  return out;
}

}  // namespace

std::string page_title(std::string_view html) {
  size_t start = find_tag(html, "<title", 0);
  if (start == std::string_view::npos) return "";
  size_t open_end = html.find('>', start);
  if (open_end == std::string_view::npos) return "";
  size_t end = find_tag(html, "</title", open_end + 1);
  if (end == std::string_view::npos) return "";
  // References are decoded before white space is folded, so a line break written as "&#10;" is
  // folded like a typed one.
  std::u32string text = decode_references(utf8_to_u32(html.substr(open_end + 1, end - open_end - 1)));
  std::u32string spaced;
  for (char32_t c : text) {
    if (is_space(c)) {
      // Leading space is dropped and a run becomes one plain space. One may remain at the end,
      // which trim removes.
      if (!spaced.empty() && spaced.back() != ' ') spaced.push_back(' ');
    } else {
      spaced.push_back(c);
    }
  }
  std::u32string_view title = trim(spaced);
  return u32_to_utf8(title.substr(0, TITLE_CHARS));
}

}  // namespace oz::weblink
