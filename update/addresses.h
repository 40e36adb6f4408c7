// Which addresses the updates talk to and offer: https anywhere, plain http only to this
// computer (tests and a local update service), judged on the parsed address, never a prefix.
#pragma once

#include <string>

namespace oz::update {

// The host, lower case, when the address is http or https and parses; else empty. `port`
// tells whether the address names a port of its own.
struct Address {
  std::string scheme;
  std::string host;
  bool port = false;
};
Address parse_address(const std::string& url);

// An address updates may be fetched from: https, or http to this computer (127.0.0.1,
// localhost or ::1).
bool address_ok(const std::string& url);

// The page about a version, resolved against the update address; empty unless it is https,
// or http to 127.0.0.1.
std::string page_link(const std::string& update_address, const std::string& url);

}  // namespace oz::update
