/*
 * Reads a whole CSV file into memory, drops a byte-order mark, checks the encoding and splits the
 * text into rows. The check comes before the delimiter guess and the parsing, so both work on
 * well-formed sequences.
 */
#include "tools/sheets/csv_read.h"

#include <stdexcept>
#include <string_view>

#include "base/files.h"
#include "tools/convert/text_read.h"

namespace oz {

namespace {

constexpr size_t SAMPLE_CHARS = 4096;

// The first `chars` UTF-8 characters.
std::string_view utf8_prefix(std::string_view text, size_t chars) {
  size_t at = 0;
  for (size_t seen = 0; at < text.size() && seen < chars; ++seen) {
    // Bytes of the form 10xxxxxx continue a character, so the sample never ends in the middle of
    // one.
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  return text.substr(0, at);
}

bool is_utf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    unsigned char c = text[i];
    // The lead byte's high bits give the sequence length; 0 marks a byte that can't start a
    // character.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > text.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

}  // namespace

std::vector<CsvRow> read_csv(const std::filesystem::path& file) {
  std::string bytes = read_file(file);
  std::string_view text = bytes;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  if (!is_utf8(text)) throw std::runtime_error(file.filename().string() + " is not UTF-8 text");
  return parse_csv(text, guess_delimiter(utf8_prefix(text, SAMPLE_CHARS), ','));
}

}  // namespace oz
