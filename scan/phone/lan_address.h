// This computer's address in the local network: the one address the phone server binds.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace oz {

// The first probed local address that is neither loopback, link-local nor unspecified;
// else the host name's address unless it is loopback; else none.
std::optional<std::string> pick_lan_address(const std::vector<std::optional<std::string>>& probed,
                                            const std::optional<std::string>& host_name_address);

// Asks the system which local address it would send from towards a home-router address,
// a private range and the internet (a UDP connect sends nothing), then the host name.
std::optional<std::string> lan_ip();

// An IPv4 literal in 127.0.0.0/8.
bool is_loopback(const std::string& address);

}  // namespace oz
