// Web addresses: what was pasted made into one, the parts libcurl will connect to, and the
// address as it may be shown or logged.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace oz::weblink {

inline constexpr const char* NOT_WEB = "Only web addresses (starting https://) can be opened this way.";
inline constexpr const char* NOT_ADDRESS = "That doesn't look like a web address - check it and try again.";

// An address as libcurl reads it: the host it will look up (lower case, no brackets, IDN as
// punycode), whether that host is a literal IP address, and the port (the scheme's by default).
struct Target {
  std::string url;  // as sent: spaces and other unsafe bytes percent-encoded
  std::string scheme;
  std::string host;
  bool literal = false;
  int port = 0;
};

// None for anything libcurl can't read or that is not http or https.
std::optional<Target> target_of(const std::string& url);

// The address a Location header leads to from `base` (relative ones resolved, fragment dropped).
std::optional<std::string> follow(const std::string& base, const std::string& location);

// The same address over https ("http://" swapped for "https://").
std::string as_https(const std::string& http_url);

// Scheme, host, port and path only: no user part, no query, no fragment.
std::string shown_address(const std::string& url);

// The host of an address in lower case without brackets; empty when it has none.
std::string host_of(const std::string& url);

bool starts_with_nocase(std::string_view text, std::string_view start);

}  // namespace oz::weblink
