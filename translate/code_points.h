// UTF-8 text as code points and back, for lengths and cuts counted in characters.
#pragma once

#include <string>
#include <string_view>

namespace oz::translate {

std::u32string code_points(std::string_view utf8);
std::string utf8_of(const std::u32string& text);

}  // namespace oz::translate
