// A developer-mode call's body: its length taken from the head, refused before reading when
// too large, and never read past the cap (a compressed body counts as it unpacks).
#pragma once

#include <httplib.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace oz {

struct CallBody {
  int status = 200;  // otherwise the refusal: 400, 411 or 413
  std::string text;  // "[]" when the request has no body
};

CallBody read_call_body(const httplib::Request& req, const httplib::ContentReader& reader, size_t cap);

// The refusal a request's head already earns (411, 413), or 200.
int body_refusal(const httplib::Request& req, size_t cap);

// Content-Length as one whole number; none when missing, repeated or malformed. Too many
// digits to count is simply too big.
std::optional<std::uint64_t> content_length(const httplib::Request& req);

// The head announces body bytes (a length above 0, or another framing).
bool declares_body(const httplib::Request& req);

}  // namespace oz
