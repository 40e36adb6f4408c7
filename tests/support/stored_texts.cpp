/*
 * Turns a PDF's text form into one long searchable string: the input itself plus the decoded hex
 * strings found in it, all normalised by packed(). A search term must pass through packed() too,
 * or its capitals and separators would never match.
 */
#include "tests/support/stored_texts.h"

#include <cctype>

namespace oz::test {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = char(std::tolower(static_cast<unsigned char>(c)));
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// The bytes of a hex string; UTF-16 (with its byte-order mark) as its one-byte characters.
std::string decoded_hex(const std::string& hex) {
  std::string bytes;
  // -1 means no first digit is waiting; "41 42" skips the space and gives "AB".
  int high = -1;
  for (char c : hex) {
    int d = hex_digit(c);
    if (d < 0) continue;
    if (high < 0) high = d;
    else bytes += char(high * 16 + d), high = -1;
  }
  bool be = bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF';
  bool le = bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE';
  if (!be && !le) return bytes;
  std::string chars;
  // Starts past the byte-order mark and keeps the low byte of each pair: FEFF0041 gives "A".
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) chars += be ? bytes[i + 1] : bytes[i];
  return chars;
}

}  // namespace

std::string packed(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != ' ' && c != '-' && c != '.' && c != '/' && c != '\n' && c != '\r')
      out += char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string packed_stored_texts(const std::string& qdf) {
  std::string all = qdf;
  for (size_t at = qdf.find('<'); at != std::string::npos; at = qdf.find('<', at + 1)) {
    // "<<" opens a dictionary; stepping over both keeps the second from being read as the start of
    // a hex string.
    if (at + 1 < qdf.size() && qdf[at + 1] == '<') {
      ++at;
      continue;
    }
    size_t end = qdf.find('>', at);
    if (end == std::string::npos) break;
    std::string inside = qdf.substr(at + 1, end - at - 1);
    bool hex = !inside.empty();
    for (char c : inside) hex = hex && (hex_digit(c) >= 0 || std::isspace(static_cast<unsigned char>(c)));
    if (hex) all += "\n" + decoded_hex(inside);
  }
  return packed(all);
}

}  // namespace oz::test
