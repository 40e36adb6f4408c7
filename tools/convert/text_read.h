// Reading text files whose encoding nobody told us, and turning words into HTML.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "tools/convert/text_body.h"

namespace oz {

constexpr size_t MAX_TEXT_BYTES = 20'000'000;

// The bytes as UTF-8: UTF-16 after its byte-order mark, else UTF-8, else strict
// Windows-1252, else ISO 8859-1.
std::string decode_text(std::string_view bytes);
// The first MAX_TEXT_BYTES of the file, decoded.
std::string read_text(const std::filesystem::path& file);

// One paragraph per line (a no-break space for an empty line), of class "pre" when asked.
std::string paragraphs_html(std::string_view text, bool pre);

// The CSV or TSV file as a table (delimiter guessed, at most 2000 rows of 30 cells).
TextBody csv_body(const std::filesystem::path& file);
// Split into rows as RFC 4180 quotes them.
std::vector<std::vector<std::string>> parse_csv(std::string_view text, char delimiter);
char guess_delimiter(std::string_view sample, char fallback);

}  // namespace oz
