// The phone server's secret link: its token and the route a request path carries.
#pragma once

#include <optional>
#include <string>

namespace oz {

// 18 bytes from the system's secure random source as URL-safe Base64 without padding
// (24 characters).
std::string new_phone_token();

// Compares in constant time once the lengths agree, so the token can't be found a
// character at a time.
bool same_token(const std::string& given, const std::string& token);

// The route of a request path (the query already left out): slashes trimmed from both
// ends, the first segment "s", the second the token; the rest joined by "/" ("" for the
// page itself). None when the path doesn't carry the token.
std::optional<std::string> phone_route(const std::string& path, const std::string& token);

}  // namespace oz
