// One HTTP exchange over libcurl, for every client request of the application: http and https
// only, no redirects unless asked (AI requests carry keys), a connect time-out and an idle
// time-out but never a total one (a long answer may stream for minutes, a download may be
// large), a cap on the bytes read, and a cancel test that works even while the server is silent.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace oz {

// The caller's cancel test turned true; raised only between pieces.
struct Cancelled : std::runtime_error {
  Cancelled() : std::runtime_error("cancelled") {}
};

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  Headers headers;  // later ones win over earlier ones of the same name
  std::string body;
  double timeout = 120;  // seconds: to connect, and without a byte from the server
  std::function<bool()> cancelled;
  uint64_t max_bytes = 0;   // a body longer than this fails the exchange; 0: no cap
  bool compressed = true;   // offers gzip and the like; downloads whose bytes are hashed don't
  int https_redirects = 0;  // redirects followed, to https addresses only
};

struct HttpResponse {
  long status = 0;
  std::string body;  // the whole body, unless on_body took it
};

// The server could not be reached: no answer's headers arrived (refused, no route, silent).
struct Unreachable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The answer broke off after its headers: dropped, cut before its end, or (idle) silent past
// the time-out.
struct Dropped : std::runtime_error {
  Dropped(const std::string& why, bool idle) : std::runtime_error(why), idle(idle) {}
  bool idle;
};

// Runs the request. A 2xx body goes piece by piece to on_body when one is given; other bodies
// are collected. Throws Unreachable before the answer's headers, Dropped for a failure after
// them (dropped, idle too long), std::runtime_error over the cap, Cancelled, or whatever on_body
// throws.
HttpResponse http_send(const HttpRequest& request, const std::function<void(std::string_view)>& on_body = {});

}  // namespace oz
