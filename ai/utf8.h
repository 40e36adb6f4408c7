// UTF-8 text from outside (services, relays, files): bad bytes replaced, lengths in code points.
#pragma once

#include <string>
#include <string_view>

namespace oz::ai {

// The text with every invalid byte sequence replaced by U+FFFD.
std::string fix_utf8(std::string_view bytes);
bool is_utf8(std::string_view bytes);

// Characters (code points) of valid UTF-8 text, and its first n characters.
size_t utf8_length(std::string_view text);
std::string utf8_clip(std::string_view text, size_t n);


}  // namespace oz::ai
