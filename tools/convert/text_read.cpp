/*
 * Turns the bytes of a text file into UTF-8, and that text into HTML paragraphs or a table. The
 * decoders are tried from strict to lenient: each strict one returns nothing at the first sequence
 * it can't accept, and the last one accepts any byte. CSV goes from read_text through
 * guess_delimiter, which sees only the start of the text, to parse_csv, and csv_body trims the
 * rows before add_table takes them. What follows decoding works on UTF-8 bytes, so code that
 * counts letters must skip continuation bytes.
 */
#include "tools/convert/text_read.h"

#include <fstream>
#include <optional>

#include "document/layout/break_points.h"
#include "tools/convert/text_body.h"

namespace oz {

namespace {

// Appends one code point as one to four bytes: 0x20AC becomes E2 82 AC. It checks nothing, so
// callers must pass a value up to 0x10FFFF that is no surrogate.
void put_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

// Length of the UTF-8 sequence at text[i], or 0 when it isn't a valid one.
size_t utf8_length(std::string_view text, size_t i) {
  unsigned char c = text[i];
  size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (n == 0 || i + n > text.size()) return 0;
  uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
  for (size_t k = 1; k < n; ++k) {
    unsigned char d = text[i + k];
    if ((d >> 6) != 2) return 0;
    cp = (cp << 6) | (d & 0x3F);
  }
  // The smallest code point that needs n bytes, indexed by n. C0 80 decodes to 0, below 0x80, so
  // this overlong form is refused, as are surrogates and values past 0x10FFFF.
  static const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

// A sequence cut off at the very end of the bytes read is dropped, so a cut at the size
// limit doesn't make the whole file look like another encoding.
std::optional<std::string> strict_utf8(std::string_view text, bool cut) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  for (size_t i = 0; i < text.size();) {
    size_t n = utf8_length(text, i);
    if (n == 0) {
      // Only a tail of at most three bytes can be a sequence cut short. Its lead byte must ask for
      // more bytes than are left; any other bad tail still means that this isn't UTF-8.
      if (cut && text.size() - i < 4) {
        unsigned char c = text[i];
        size_t want = (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (want > text.size() - i) return std::string(text.substr(0, i));
      }
      return std::nullopt;
    }
    i += n;
  }
  return std::string(text);
}

// Needs at least the two bytes of the mark, which decode has checked; the first of them tells the
// byte order. An unpaired surrogate gives nothing back.
std::optional<std::string> utf16(std::string_view bytes) {
  bool little = bytes[0] == '\xFF';
  std::string out;
  auto unit = [&](size_t i) {
    unsigned char a = bytes[i], b = bytes[i + 1];
    return little ? uint32_t(a | (b << 8)) : uint32_t((a << 8) | b);
  };
  // Rounded down to whole units, so an odd last byte is left out and unit never reads past the
  // end.
  size_t end = bytes.size() & ~size_t(1);
  for (size_t i = 2; i < end; i += 2) {
    uint32_t u = unit(i);
    if (u >= 0xD800 && u < 0xDC00) {
      if (i + 3 >= end) return std::nullopt;
      uint32_t low = unit(i + 2);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      // Each half of the pair carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
      // 0x1F600.
      put_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
      i += 2;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return std::nullopt;
    } else {
      put_utf8(out, u);
    }
  }
  return out;
}

// Windows-1252's bytes 0x80 to 0x9F; 0 for the five it leaves undefined.
constexpr uint16_t CP1252_HIGH[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Bytes outside 0x80 to 0x9F are their own code points. One undefined byte rejects the whole text,
// which decode then reads as Latin-1.
std::optional<std::string> cp1252(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    uint32_t cp = c;
    if (c >= 0x80 && c < 0xA0) {
      cp = CP1252_HIGH[c - 0x80];
      if (cp == 0) return std::nullopt;
    }
    put_utf8(out, cp);
  }
  return out;
}

// Can't fail, since every byte value is a code point of its own; that is why it comes last in
// decode.
std::string latin1(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) put_utf8(out, c);
  return out;
}

std::string decode(std::string_view bytes, bool cut) {
  if (bytes.size() >= 2 && (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF")) {
    if (auto text = strict_utf8(bytes, cut)) return *text;
    if (auto text = utf16(bytes)) return *text;
  } else {
    // UTF-8 goes before Windows-1252 because its rules are far stricter: C3 A9 is one valid letter
    // here, but would pass as two letters there.
    if (auto text = strict_utf8(bytes, cut)) return *text;
    if (auto text = cp1252(bytes)) return *text;
  }
  return latin1(bytes);
}

}  // namespace

std::string decode_text(std::string_view bytes) { return decode(bytes, false); }

std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::system_error(errno, std::generic_category(), file.string());
  // One byte over the limit is asked for, so that a file of exactly MAX_TEXT_BYTES isn't taken for
  // a cut one.
  std::string bytes(MAX_TEXT_BYTES + 1, '\0');
  in.read(bytes.data(), std::streamsize(bytes.size()));
  bytes.resize(size_t(in.gcount()));
  bool cut = bytes.size() > MAX_TEXT_BYTES;
  if (cut) bytes.resize(MAX_TEXT_BYTES);
  return decode(bytes, cut);
}

namespace {

// Tabs become spaces up to the next stop of eight characters, as a terminal shows them.
std::string tabs_expanded(std::string_view line) {
  std::string out;
  size_t column = 0;
  for (unsigned char c : line) {
    if (c == '\t') {
      // From 1 to 8 spaces: after "ab" the column is 2 and 6 are added; at column 8 a full 8 are.
      size_t spaces = 8 - column % 8;
      out.append(spaces, ' ');
      column += spaces;
      continue;
    }
    out += char(c);
    // Continuation bytes don't move the column, so a letter of several bytes counts once.
    if ((c & 0xC0) != 0x80) ++column;
  }
  return out;
}

}  // namespace

std::string paragraphs_html(std::string_view text, bool pre) {
  // 9.5-point monospace letters across the copy's text area; the sans-serif body fits about as many.
  constexpr size_t COLUMNS = 85;
  layout::BreakPoints break_points(COLUMNS);
  std::string html;
  const char* open = pre ? "<p class=\"pre\">" : "<p>";
  size_t start = 0;
  // The test is <= so that empty text still gives one paragraph, and text ending in a line break
  // gives a last empty one.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    html += open;
    if (line.empty()) {
      html += "\u00A0";
    } else {
      // Declared outside the if because line becomes a view into it and is read after the if ends.
      std::string expanded;
      if (pre && line.find('\t') != std::string_view::npos) line = expanded = tabs_expanded(line);
      // Break points are put in before escaping, so they are worked out on the text's own letters
      // and not on markup such as "&amp;".
      html += html_escape(break_points(line));
    }
    html += "</p>";
    if (end == text.size()) break;
    start = end + 1;
  }
  return html;
}

// One pass with a single state, quoted, in which delimiters and line breaks are plain characters.
// A quote opens a cell only at its start; elsewhere it is kept as a letter. With a comma, the line
// a,"b ""c""" gives the cells a and b "c". A quote never closed takes the rest of the text into
// its cell.
std::vector<std::vector<std::string>> parse_csv(std::string_view text, char delimiter) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string cell;
  bool quoted = false, any = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        cell += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        cell += c;
      }
      continue;
    }
    any = true;
    if (c == '"' && cell.empty()) {
      quoted = true;
    } else if (c == delimiter) {
      row.push_back(std::move(cell));
      cell.clear();
    } else if (c == '\n' || c == '\r') {
      // CR LF is one line end; a lone CR or LF is one too.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      row.push_back(std::move(cell));
      cell.clear();
      rows.push_back(std::move(row));
      row.clear();
      any = false;
    } else {
      cell += c;
    }
  }
  // Keeps a last row that has no line break after it. The flag any is needed for a row that is
  // just "", where cell and row are both empty; after a final line break all three tests fail and
  // no empty row is added.
  if (any || !cell.empty() || !row.empty()) {
    row.push_back(std::move(cell));
    rows.push_back(std::move(row));
  }
  return rows;
}

// The candidate found on most lines of the sample with the same count on each; ties go to
// the one seen more often.
char guess_delimiter(std::string_view sample, char fallback) {
  std::vector<std::string_view> lines;
  for (size_t start = 0; start < sample.size() && lines.size() < 20;) {
    size_t end = sample.find('\n', start);
    if (end == std::string_view::npos) end = sample.size();
    if (end > start) lines.push_back(sample.substr(start, end - start));
    start = end + 1;
  }
  // A half line would have too low a count. A single line is kept, as there would be nothing else
  // to judge by.
  if (lines.size() > 1 && sample.back() != '\n') lines.pop_back();  // the sample may cut the last line
  char best = 0;
  size_t best_lines = 0, best_total = 0;
  for (char d : {',', ';', '\t', '|'}) {
    // first is the count on the first line that has the candidate, and steady the number of lines
    // that match it. For the lines "1,5;2" and "3;4", the comma is steady on one and the semicolon
    // on two, so the semicolon wins.
    size_t first = std::string_view::npos, steady = 0, total = 0;
    for (auto line : lines) {
      size_t n = 0;
      bool quoted = false;
      for (char c : line) {
        if (c == '"') quoted = !quoted;
        if (c == d && !quoted) ++n;
      }
      total += n;
      if (n == 0) continue;
      if (first == std::string_view::npos) first = n;
      if (n == first) ++steady;
    }
    // Strict comparisons, so on a full tie the candidate earlier in the list stays.
    if (steady > best_lines || (steady == best_lines && steady > 0 && total > best_total)) {
      best = d;
      best_lines = steady;
      best_total = total;
    }
  }
  return best ? best : fallback;
}

// Rows and cells past the limits are dropped after parsing, so a quoted line break never counts as
// a row's end. A file without words gives an empty body, as add_table then adds nothing.
TextBody csv_body(const std::filesystem::path& file) {
  constexpr size_t MAX_ROWS = 2000, MAX_CELLS = 30;
  std::string text = read_text(file);
  bool tsv = file.extension() == ".tsv" || file.extension() == ".TSV";
  char delimiter = guess_delimiter(std::string_view(text).substr(0, 4096), tsv ? '\t' : ',');
  auto rows = parse_csv(text, delimiter);
  bool more = rows.size() > MAX_ROWS;
  if (more) rows.resize(MAX_ROWS);
  for (auto& row : rows)
    if (row.size() > MAX_CELLS) row.resize(MAX_CELLS);
  TextBody body;
  add_table(body, rows, more ? "… " + file.filename().string() + " has more rows than this copy shows." : "");
  return body;
}

}  // namespace oz
