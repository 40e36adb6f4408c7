// HTTP/1.1 spoken byte by byte over a loopback socket, so tests can send what no client
// library would (no length, two framings, a body never sent) and see when the server
// closes the connection.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace oz::test {

struct RawAnswer {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

class RawConnection {
 public:
  explicit RawConnection(int port);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  // False when the server no longer takes bytes.
  bool send(std::string_view bytes);
  // One whole answer (its body by Content-Length); none when the connection ends first.
  std::optional<RawAnswer> answer(std::chrono::milliseconds wait = std::chrono::seconds(120));
  // True when the server ends the connection (end of stream or reset) within the wait: by
  // default just under the keep-alive wait, so a server that only stops at its end fails.
  bool closed(std::chrono::milliseconds wait = std::chrono::milliseconds(4500));
  // This end's port, as the server sees it.
  int local_port() const;

 private:
  bool fill(std::chrono::steady_clock::time_point until);
  int fd_;
  std::string pending_;
};

// A request's head: the method, the path, "Host" and the given header lines.
std::string head(const std::string& method, const std::string& path, const std::string& headers = "");

// The port of a url "http://127.0.0.1:<port>/...".
int url_port(const std::string& url);
// The path of a url, from the slash after the address.
std::string url_path(const std::string& url);

// True when nothing listens there any more.
bool connection_refused(int port);

}  // namespace oz::test
