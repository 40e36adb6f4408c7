// One HTTP exchange over libcurl for the AI services: http and https only, no redirects
// (requests carry keys), a connect time-out and an idle time-out but never a total one (a long
// answer may stream for minutes), and a cancel test that works even while the server is silent.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace oz::ai {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  Headers headers;  // later ones win over earlier ones of the same name
  std::string body;
  double timeout = 120;  // seconds: to connect, and without a byte from the server
  std::function<bool()> cancelled;
};

struct HttpResponse {
  long status = 0;
  std::string body;  // the whole body, unless on_body took it
};

// The server could not be reached: no answer's headers arrived (refused, no route, silent).
struct Unreachable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Runs the request. A 2xx body goes piece by piece to on_body when one is given; other bodies
// are collected. Throws Unreachable before the answer's headers, std::runtime_error for a
// failure after them (dropped, idle too long), Cancelled, or whatever on_body throws.
HttpResponse http_send(const HttpRequest& request, const std::function<void(std::string_view)>& on_body = {});

// Splits a byte stream into lines after joining its chunks ("\n", a trailing "\r" dropped).
class LineSplitter {
 public:
  template <class OnLine>
  void feed(std::string_view chunk, OnLine on_line) {
    for (;;) {
      size_t nl = chunk.find('\n');
      if (nl == std::string_view::npos) break;
      pending_.append(chunk.substr(0, nl));
      if (!pending_.empty() && pending_.back() == '\r') pending_.pop_back();
      std::string line;
      line.swap(pending_);
      on_line(line);
      chunk.remove_prefix(nl + 1);
    }
    pending_.append(chunk);
  }
  template <class OnLine>
  void finish(OnLine on_line) {
    if (pending_.empty()) return;
    std::string line;
    line.swap(pending_);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    on_line(line);
  }

 private:
  std::string pending_;
};

}  // namespace oz::ai
