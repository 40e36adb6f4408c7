/*
 * Strips tracking from one line when the whole line is a link, and returns other lines unchanged.
 * The link is trimmed, cut at its fragment and split at the first "?"; the query is then decoded,
 * filtered by name and encoded again, while the part before it is kept apart from a lower-cased
 * scheme. No state is shared but the fixed list of names.
 */
#include <algorithm>
#include <cctype>
#include <set>

#include "tools/textclean/text_transform.h"
#include "base/text.h"
#include "tools/hex_value.h"

namespace oz {

namespace {

const std::set<std::string> TRACKING_PARAMS = {
    "utm_source", "utm_medium", "utm_campaign", "utm_term", "utm_content", "gclid", "fbclid", "igshid", "mc_cid",
    "mc_eid",     "_hsenc",     "_hsmi",        "ref",      "ref_src",     "si",    "spm",    "feature"};

bool is_blank(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r') || (c >= 0x1c && c <= 0x1f); }

// A form value decoded: "+" is a blank, %XX a byte.
std::string form_decode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A "%" without two hex digits after it is kept as plain text, so "50%" stays "50%" here and
    // is written back as "50%25".
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += char(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string form_encode(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Unsigned, because a negative char would break both isalnum and the index into `hex`.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '_' || c == '.' || c == '-' || c == '~') {
      out += char(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// "scheme://" (letters first, then letters, digits, "+", "-", ".") or "mailto:".
size_t scheme_length(const std::string& link) {
  // The length leaves out the colon, which stays with the rest of the link; 0 means no link.
  if (ascii_lower(link.substr(0, 7)) == "mailto:") return 6;
  if (link.empty() || !std::isalpha(static_cast<unsigned char>(link[0]))) return 0;
  size_t i = 1;
  while (i < link.size() && (std::isalnum(static_cast<unsigned char>(link[i])) || link[i] == '+' || link[i] == '-' ||
                             link[i] == '.'))
    ++i;
  return link.compare(i, 3, "://") == 0 ? i : 0;
}

std::string kept_query(const std::string& query) {
  std::string kept;
  size_t start = 0;
  // At the last pair `end` is the size, so `start` moves one past it and ends the loop.
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    std::string pair = query.substr(start, end - start);
    start = end + 1;
    if (pair.empty()) continue;
    size_t eq = pair.find('=');
    std::string name = form_decode(pair.substr(0, eq));
    std::string value = eq == std::string::npos ? "" : form_decode(pair.substr(eq + 1));
    // Names are compared decoded and in lower case, so "UTM_Source=x&id=5" leaves "id=5".
    if (TRACKING_PARAMS.count(ascii_lower(name))) continue;
    if (!kept.empty()) kept += '&';
    // A name without "=" gains one: "flag" becomes "flag=".
    kept += form_encode(name) + "=" + form_encode(value);
  }
  return kept;
}

}  // namespace

std::string clean_url(const std::string& line) {
  size_t a = 0, b = line.size();
  while (a < b && is_blank(static_cast<unsigned char>(line[a]))) ++a;
  while (b > a && is_blank(static_cast<unsigned char>(line[b - 1]))) --b;
  std::string link = line.substr(a, b - a);
  size_t scheme = scheme_length(link);
  // The line as given, its outer blanks included.
  if (scheme == 0) return line;
  // The fragment goes: it is dropped with the tracking, and the link still leads to the page.
  std::string before = link.substr(0, link.find('#'));
  size_t mark = before.find('?');
  std::string query = mark == std::string::npos ? "" : before.substr(mark + 1);
  std::string rest = before.substr(scheme, mark == std::string::npos ? std::string::npos : mark - scheme);
  std::string cleaned = ascii_lower(link.substr(0, scheme)) + rest;
  std::string kept = kept_query(query);
  if (!kept.empty()) cleaned += "?" + kept;
  return cleaned;
}

}  // namespace oz
