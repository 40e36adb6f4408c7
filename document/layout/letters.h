// The distinct letters of UTF-8 texts, for cutting font programs before they are laid out.
#pragma once

#include <string>
#include <vector>

namespace oz::layout {

// Each letter once, in the order first met; broken UTF-8 is skipped.
std::u32string letters_of(const std::vector<std::string>& texts);

}  // namespace oz::layout
