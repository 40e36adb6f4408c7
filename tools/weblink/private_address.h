// Addresses of this computer and its own network, as the IANA special-purpose registries
// class them (private use, loopback, link-local, reserved, multicast, unspecified).
#pragma once

#include <string>
#include <vector>

namespace oz::weblink {

// A numeric IPv4 or IPv6 address (a zone index allowed) that is not globally reachable.
// False for text that is not an address.
bool is_private_ip(const std::string& address);

// Names that always mean this computer or its network ("localhost", "*.local", ...).
bool is_private_name(const std::string& host);

// Every address of the host, IPv4 and IPv6, as numeric text; none when the lookup fails.
std::vector<std::string> system_lookup(const std::string& host);

}  // namespace oz::weblink
