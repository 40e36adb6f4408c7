// Reading a request body from the page or the developer server.
#pragma once

#include <string>

#include "base/record.h"

namespace oz {

// Far deeper than any real call: copying or dumping a record nested deeper could run out
// of stack.
inline constexpr int kRequestDepth = 256;

// Parses a request body. Nesting past kRequestDepth throws std::invalid_argument before
// anything is built; text that is not JSON throws nlohmann's parse error.
Record parse_request(const std::string& text);

}  // namespace oz
