// RFC 3161 time stamps: ask one service for a token over some bytes, and check its answer.
#pragma once

#include <string>

namespace oz {

struct TimeStampAnswer {
  enum class Outcome { stamped, unreachable, refused };
  Outcome outcome = Outcome::unreachable;
  std::string token;  // DER, when stamped
};

// Stamped: a granted stamp over our digest with our nonce, its token signed by the
// certificate it carries. Refused: the service answered with anything else. Never waits
// longer than `seconds`.
TimeStampAnswer request_time_stamp(const std::string& url, const std::string& data, long seconds = 10);

}  // namespace oz
