// RFC 3161 time stamps: ask one service for a token over some bytes, and check its answer.
#pragma once

#include <optional>
#include <string>

namespace oz {

// The DER token, or none when the service can't be reached or its answer isn't a granted
// stamp over our digest with our nonce. Never waits longer than `seconds`.
std::optional<std::string> request_time_stamp(const std::string& url, const std::string& data, long seconds = 10);

}  // namespace oz
