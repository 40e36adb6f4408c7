#include "tools/sheets/csv_read.h"

#include <algorithm>
#include <map>
#include <stdexcept>

#include "base/files.h"

namespace oz {

namespace {

constexpr size_t SAMPLE_CHARS = 4096;

// The first `chars` UTF-8 characters.
std::string_view first_chars(std::string_view text, size_t chars) {
  size_t at = 0;
  for (size_t seen = 0; at < text.size() && seen < chars; ++seen) {
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  return text.substr(0, at);
}

bool valid_utf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    unsigned char c = text[i];
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > text.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

}  // namespace

std::vector<CsvRow> parse_csv(std::string_view text, char delimiter) {
  std::vector<CsvRow> rows;
  CsvRow row;
  std::string field;
  bool quoted = false, in_row = false, field_started = false;
  auto end_field = [&] {
    row.push_back(std::move(field));
    field.clear();
    field_started = false;
  };
  auto end_row = [&] {
    if (in_row) end_field();
    rows.push_back(std::move(row));
    row.clear();
    in_row = false;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
      continue;
    }
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      end_row();
      continue;
    }
    in_row = true;
    if (c == delimiter) {
      end_field();
    } else if (c == '"' && !field_started) {
      quoted = true;
      field_started = true;
    } else {
      field += c;
      field_started = true;
    }
  }
  if (in_row || quoted) end_row();
  return rows;
}

char guess_delimiter(std::string_view sample) {
  // Leave out a last line the sample may have cut.
  size_t last_break = sample.find_last_of("\r\n");
  if (last_break != std::string_view::npos && last_break + 1 < sample.size()) sample = sample.substr(0, last_break + 1);
  char best = ',';
  double best_score = 0;
  for (char candidate : {',', ';', '\t', '|'}) {
    std::map<size_t, size_t> widths;  // fields per row -> rows
    size_t rows = 0;
    for (const auto& row : parse_csv(sample, candidate)) {
      if (row.empty()) continue;
      ++rows;
      ++widths[row.size()];
    }
    if (rows == 0) continue;
    // The most common width, how many rows share it, and that it really splits.
    auto common = std::max_element(widths.begin(), widths.end(),
                                   [](auto& a, auto& b) { return a.second < b.second; });
    if (common->first < 2) continue;
    double score = double(common->second) / double(rows) + 0.001 * double(common->first);
    if (score > best_score) {
      best_score = score;
      best = candidate;
    }
  }
  return best;
}

std::vector<CsvRow> read_csv(const std::filesystem::path& file) {
  std::string bytes = read_file(file);
  std::string_view text = bytes;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  if (!valid_utf8(text)) throw std::runtime_error(file.filename().string() + " is not UTF-8 text");
  return parse_csv(text, guess_delimiter(first_chars(text, SAMPLE_CHARS)));
}

}  // namespace oz
