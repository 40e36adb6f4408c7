/*
 * Builds file names out of untrusted text: a Content-Disposition header, or the address when the
 * header gives no name. download_name drives the rest: disposition_name picks a name out of the
 * header's parameters, clean_name makes it fit for a file system, and cut_name shortens it.
 * Decoding comes before cleaning, because a percent escape can hide a slash or a control
 * character. The functions share no state and work on bytes, which are turned into valid UTF-8
 * once all the percent escapes of a value are undone.
 */
#include "tools/weblink/link_names.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <vector>

#include "base/text.h"
#include "document/text/unicode_text.h"
#include "tools/hex_value.h"
#include "tools/weblink/web_address.h"

namespace oz::weblink {

namespace {

// Counts the ".pdf" ending too, so download_name leaves 146 characters for the stem.
constexpr size_t DOWNLOAD_CHARS = 150;
constexpr std::string_view PAGE_ENDINGS[] = {".php", ".aspx", ".asp", ".jsp", ".cgi", ".html", ".htm"};

// Bytes from 128 up pass, so the parts of a multi-byte UTF-8 character are left whole.
bool forbidden(unsigned char c) { return c < 32 || std::string_view("\\/:*?\"<>|").find(char(c)) != std::string_view::npos; }

// A Latin-1 byte equals its code point, so 0xE9 is appended as U+00E9, two bytes in UTF-8.
std::string latin1_to_utf8(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) append_utf8(out, c);
  return out;
}

std::string valid_utf8(std::string_view bytes) { return u32_to_utf8(utf8_to_u32(bytes)); }

// The result is raw bytes in whatever charset the sender used, so callers still have to decode it.
// A "%" without two hex digits after it stays as written: "100%" and "%4" come out unchanged.
std::string percent_bytes(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += char(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// name=value pairs of a header after its first ";" (names lower case, quotes undone).
std::vector<std::pair<std::string, std::string>> parameters(std::string_view header) {
  std::vector<std::pair<std::string, std::string>> out;
  size_t i = header.find(';');
  while (i != std::string_view::npos && i < header.size()) {
    ++i;
    while (i < header.size() && std::isspace((unsigned char)header[i])) ++i;
    size_t eq = header.find_first_of("=;", i);
    // A piece without "=" is skipped. When neither sign is left, i becomes npos and the loop ends.
    if (eq == std::string_view::npos || header[eq] == ';') {
      i = eq;
      continue;
    }
    std::string name = ascii_lower(header.substr(i, eq - i));
    while (!name.empty() && std::isspace((unsigned char)name.back())) name.pop_back();
    size_t v = eq + 1;
    while (v < header.size() && std::isspace((unsigned char)header[v])) ++v;
    std::string value;
    if (v < header.size() && header[v] == '"') {
      // A ";" inside quotes belongs to the value, and a backslash makes the next character
      // literal, so \" doesn't end it. The search for the next ";" starts at the closing quote.
      for (++v; v < header.size() && header[v] != '"'; ++v) {
        if (header[v] == '\\' && v + 1 < header.size()) ++v;
        value += header[v];
      }
      i = header.find(';', v);
    } else {
      i = header.find(';', v);
      value = std::string(header.substr(v, i == std::string_view::npos ? std::string_view::npos : i - v));
      while (!value.empty() && std::isspace((unsigned char)value.back())) value.pop_back();
    }
    out.emplace_back(name, value);
  }
  return out;
}

// charset'language'percent-encoded text.
std::string extended_value(const std::string& value) {
  // For example iso-8859-1'en'%E9t%E9 gives "été". With fewer than two apostrophes there is no
  // charset to read, and the whole value is taken as UTF-8.
  size_t first = value.find('\'');
  size_t second = first == std::string::npos ? std::string::npos : value.find('\'', first + 1);
  if (second == std::string::npos) return valid_utf8(percent_bytes(value));
  std::string charset = ascii_lower(value.substr(0, first));
  std::string bytes = percent_bytes(value.substr(second + 1));
  return charset == "iso-8859-1" || charset == "latin1" ? latin1_to_utf8(bytes) : valid_utf8(bytes);
}

}  // namespace

std::string clean_name(std::string_view name) {
  std::string out;
  bool in_run = false;
  for (unsigned char c : name) {
    // A real space isn't forbidden and ends the run, so "a/:b" becomes "a b" but "a: b" keeps two
    // spaces.
    if (forbidden(c)) {
      if (!in_run) out += ' ';
      in_run = true;
    } else {
      out += char(c);
      in_run = false;
    }
  }
  // A name of nothing but dots and spaces, such as "..", comes out empty, so it can't stand for a
  // directory.
  size_t start = out.find_first_not_of(" .");
  if (start == std::string::npos) return "";
  return out.substr(start, out.find_last_not_of(" .") - start + 1);
}

std::string cut_name(std::string_view name, size_t chars, size_t bytes) {
  size_t end = 0, count = 0;
  while (end < name.size() && count < chars) {
    // Bytes of the form 10xxxxxx continue a character, so next lands on the start of the following
    // one. With bytes = 2, "aé" is cut to "a", since é would end at byte 3.
    size_t next = end + 1;
    while (next < name.size() && ((unsigned char)name[next] & 0xC0) == 0x80) ++next;
    if (next > bytes) break;
    end = next;
    ++count;
  }
  return std::string(name.substr(0, end));
}

std::string disposition_name(std::string_view header) {
  std::optional<std::string> plain, extended;
  // The map puts pieces in number order however the header lists them, so 10 follows 2. A repeated
  // number keeps the later value.
  std::map<int, std::pair<std::string, bool>> pieces;  // RFC 2231 continuations: filename*0*, filename*1, ...
  for (const auto& [name, value] : parameters(header)) {
    if (name == "filename") plain = value;
    else if (name == "filename*") extended = extended_value(value);
    else if (name.rfind("filename*", 0) == 0) {
      std::string index = name.substr(9);
      bool encoded = !index.empty() && index.back() == '*';
      if (encoded) index.pop_back();
      if (index.empty() || !std::all_of(index.begin(), index.end(), [](unsigned char c) { return std::isdigit(c); }))
        continue;
      // Four digits at most keep std::stoi from throwing on a huge number.
      pieces[std::stoi(index.substr(0, 4))] = {value, encoded};
    }
  }
  // An extended name wins over numbered pieces, and those win over a plain filename, wherever they
  // stand in the header.
  if (extended) return *extended;
  if (!pieces.empty()) {
    // The first encoded piece names the charset; later encoded pieces are percent-encoded bytes.
    std::string charset, bytes;
    for (const auto& [i, piece] : pieces) {
      const auto& [value, encoded] = piece;
      if (!encoded) {
        bytes += value;
        continue;
      }
      std::string text = value;
      if (i == pieces.begin()->first) {
        size_t first = text.find('\''), second = first == std::string::npos ? first : text.find('\'', first + 1);
        if (second != std::string::npos) {
          charset = ascii_lower(text.substr(0, first));
          text = text.substr(second + 1);
        }
      }
      // Pieces are joined as bytes and decoded at the end, because a multi-byte character may be
      // split between two of them.
      bytes += percent_bytes(text);
    }
    return charset == "iso-8859-1" || charset == "latin1" ? latin1_to_utf8(bytes) : valid_utf8(bytes);
  }
  return plain ? valid_utf8(*plain) : "";
}

std::string percent_decoded(std::string_view text) { return valid_utf8(percent_bytes(text)); }

std::string download_name(std::string_view disposition, const std::string& final_url) {
  std::string name = disposition_name(disposition);
  if (name.empty()) {
    std::string path = shown_address(final_url);
    // final_url must contain "://". shown_address then gives at least "/" after the host, so this
    // search finds a slash.
    path = path.substr(path.find('/', path.find("://") + 3));
    // The path is split before decoding, so "%2F" in the last segment doesn't count as a
    // separator; clean_name turns it into a space.
    name = percent_decoded(path.substr(path.rfind('/') + 1));
  }
  name = clean_name(name);
  if (name.empty()) name = clean_name(host_of(final_url));
  if (name.empty()) name = "Download";
  std::string low = ascii_lower(name);
  // "report.php" becomes "report.pdf", while "Report.PDF" keeps its own ending. The length test
  // comes first so that the subtraction can't wrap.
  if (low.size() < 4 || low.compare(low.size() - 4, 4, ".pdf") != 0) {
    for (std::string_view ending : PAGE_ENDINGS) {
      if (low.size() > ending.size() && low.compare(low.size() - ending.size(), ending.size(), ending) == 0) {
        name.resize(name.size() - ending.size());
        break;
      }
    }
    name += ".pdf";
  }
  // The name ends in four bytes of ".pdf" by now, in either case. Just the stem is cut, so a long
  // name doesn't lose its ending.
  std::string stem = name.substr(0, name.size() - 4);
  return cut_name(stem, DOWNLOAD_CHARS - 4, NAME_BYTES - 4) + name.substr(name.size() - 4);
}

}  // namespace oz::weblink
