// File names for what comes from the web: cleaned of characters that can't stand in a name
// and cut to fit the file system with room for " (n)" and ".part".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace oz::weblink {

// Linux allows 255 bytes per name: room is kept for " (99999)" and ".part".
inline constexpr size_t NAME_BYTES = 255 - 8 - 5;

// Each run of \ / : * ? " < > | and control characters becomes one space; spaces and dots
// are trimmed from both ends.
std::string clean_name(std::string_view name);

// At most `chars` characters and `bytes` bytes, never cut inside a character.
std::string cut_name(std::string_view name, size_t chars, size_t bytes);

// The file name that Content-Disposition gives (RFC 6266, RFC 2231 names decoded); empty when none.
std::string disposition_name(std::string_view header);

// The name a downloaded PDF is saved under: from Content-Disposition, else the address's last
// path segment, else its host, else "Download"; ending in ".pdf", at most 150 characters.
std::string download_name(std::string_view disposition, const std::string& final_url);

// Percent-decoded text (invalid UTF-8 replaced).
std::string percent_decoded(std::string_view text);

}  // namespace oz::weblink
