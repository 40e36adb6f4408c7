#include "tests/support/raw_http.h"
#include "base/text.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <stdexcept>

namespace oz::test {

namespace {

int connect_loopback(int port, bool& refused) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(uint16_t(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Any connect failure sets refused, and the descriptor comes back either way for the caller to
  // close.
  refused = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0;
  return fd;
}

}  // namespace

RawConnection::RawConnection(int port) {
  bool refused = false;
  fd_ = connect_loopback(port, refused);
  // The destructor doesn't run when the constructor throws, so the descriptor is closed here.
  if (refused) {
    ::close(fd_);
    throw std::runtime_error("nothing listens on port " + std::to_string(port));
  }
}

RawConnection::~RawConnection() { ::close(fd_); }

bool RawConnection::send(std::string_view bytes) {
  while (!bytes.empty()) {
    // Without MSG_NOSIGNAL, sending to a closed peer would end the process with SIGPIPE. The
    // kernel may take only part of the bytes, so the loop sends the rest.
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(size_t(n));
  }
  return true;
}

bool RawConnection::fill(std::chrono::steady_clock::time_point until) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
  pollfd p{fd_, POLLIN, 0};
  // A negative timeout would make poll wait forever, so a passed deadline ends here.
  if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0) return false;
  char buffer[65536];
  ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
  if (n <= 0) return false;
  pending_.append(buffer, size_t(n));
  return true;
}

std::optional<RawAnswer> RawConnection::answer(std::chrono::milliseconds wait) {
  auto until = std::chrono::steady_clock::now() + wait;
  size_t end;
  while ((end = pending_.find("\r\n\r\n")) == std::string::npos)
    if (!fill(until)) return std::nullopt;
  RawAnswer answer;
  std::string head = pending_.substr(0, end);
  pending_.erase(0, end + 4);
  // In "HTTP/1.1 200 OK" the three status digits start at index 9.
  answer.status = std::stoi(head.substr(9, 3));
  for (size_t at = head.find("\r\n"); at != std::string::npos;) {
    size_t next = head.find("\r\n", at + 2);
    std::string line = head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
    size_t colon = line.find(':');
    if (colon != std::string::npos)
      answer.headers[ascii_lower(line.substr(0, colon))] = line.substr(line.find_first_not_of(' ', colon + 1));
    at = next;
  }
  // An answer without Content-Length gets an empty body.
  size_t length = answer.headers.count("content-length") ? std::stoul(answer.headers["content-length"]) : 0;
  while (pending_.size() < length)
    if (!fill(until)) return std::nullopt;
  answer.body = pending_.substr(0, length);
  pending_.erase(0, length);
  return answer;
}

bool RawConnection::closed(std::chrono::milliseconds wait) {
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, int(wait.count())) <= 0) return false;
  char byte;
  // recv gives 0 at end of stream and -1 on a reset. A byte that arrives instead is consumed and
  // gives false, so read expected answers first.
  return ::recv(fd_, &byte, 1, 0) <= 0;
}

int RawConnection::local_port() const {
  sockaddr_in here{};
  socklen_t size = sizeof here;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&here), &size) != 0) return -1;
  return ntohs(here.sin_port);
}

// Each line in headers must bring its own "\r\n"; the last one added here is the blank line that
// ends the head.
std::string head(const std::string& method, const std::string& path, const std::string& headers) {
  return method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n";
}

int url_port(const std::string& url) {
  size_t colon = url.find(':', 7);
  return std::stoi(url.substr(colon + 1));
}

std::string url_path(const std::string& url) { return url.substr(url.find('/', 7)); }

bool connection_refused(int port) {
  bool refused = false;
  int fd = connect_loopback(port, refused);
  ::close(fd);
  return refused;
}

}  // namespace oz::test
