// Text sizes in code points, as the service counts characters.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace oz::extract {

inline size_t code_points(std::string_view text) {
  return size_t(std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace oz::extract
