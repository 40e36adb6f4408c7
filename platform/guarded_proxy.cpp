/*
 * Listens on a loopback port and carries each browser connection on a thread of its own. The
 * thread reads one request head, works out host and port, and connects to the first looked-up
 * address that the rule accepts and that answers; then bytes are copied both ways. A CONNECT
 * request becomes a raw tunnel, while a plain one has its head rewritten first. The mutex guards
 * the set of open sockets and the list of threads, which the destructor uses to wake the threads
 * and wait for them.
 */
#include "platform/guarded_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "base/text.h"

namespace oz::platform {

namespace {

constexpr size_t MAX_HEAD = 65536;
constexpr int WAIT_MS = 30000;  // for a head, a connection or a quiet line
constexpr const char* BAD = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// Sends the lot, however the kernel splits it. It expects a blocking socket, which is why
// connect_within clears O_NONBLOCK once connected. MSG_NOSIGNAL turns a closed peer into an error
// return where SIGPIPE could end the process.
bool send_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

bool send_all(int fd, const std::string& text) { return send_all(fd, text.data(), text.size()); }

bool readable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  int ready;
  while ((ready = ::poll(&p, 1, ms)) < 0 && errno == EINTR) {}
  return ready > 0;
}

// The request head and whatever came after it.
bool read_head(int fd, std::string& head, std::string& rest) {
  std::string got;
  char buffer[8192];
  while (got.size() < MAX_HEAD) {
    if (!readable(fd, WAIT_MS)) return false;
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got.append(buffer, size_t(n));
    size_t end = got.find("\r\n\r\n");
    if (end != std::string::npos) {
      // The head keeps the line end of its last header, so origin_head finds a CRLF after each
      // line. For "GET x\r\nA: b\r\n\r\nhi" the head is "GET x\r\nA: b\r\n" and the rest is "hi".
      head = got.substr(0, end + 2);
      rest = got.substr(end + 4);
      return true;
    }
  }
  return false;
}

struct Target {
  std::string host;
  int port = 0;
  std::string path;  // origin form, for plain requests
};

// "host:port", "[v6]:port", or "host" with the default port.
bool split_authority(const std::string& authority, int default_port, Target& target) {
  std::string host = authority, port;
  if (!host.empty() && host[0] == '[') {
    size_t close = host.find(']');
    if (close == std::string::npos) return false;
    if (close + 1 < host.size()) {
      if (host[close + 1] != ':') return false;
      port = host.substr(close + 2);
    }
    // "[::1]:8080" has its closing bracket at 4, so the port text starts at 6 and the host is the
    // three characters "::1".
    host = host.substr(1, close - 1);
  } else if (size_t colon = host.rfind(':'); colon != std::string::npos) {
    port = host.substr(colon + 1);
    host = host.substr(0, colon);
  }
  if (host.empty()) return false;
  target.host = host;
  target.port = default_port;
  if (!port.empty()) {
    // Five digits at most keep stoi from overflowing; 99999 passes here and is refused by the
    // range check below.
    if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return false;
    target.port = std::stoi(port);
  }
  return target.port > 0 && target.port < 65536;
}

// "http://host[:port]/path" as a proxy receives it.
bool absolute_target(const std::string& url, Target& target) {
  const std::string scheme = "http://";
  if (ascii_lower(url.substr(0, scheme.size())) != scheme) return false;
  size_t slash = url.find_first_of("/?#", scheme.size());
  std::string authority = url.substr(scheme.size(), slash == std::string::npos ? std::string::npos : slash - scheme.size());
  if (authority.find('@') != std::string::npos) return false;
  target.path = slash == std::string::npos ? "/" : url.substr(slash);
  if (target.path[0] != '/') target.path = "/" + target.path;
  return split_authority(authority, 80, target);
}

// The head sent on to the site: the path alone, no proxy headers, and one request per
// connection (the next may be for another site), unless it upgrades to a socket of its own.
std::string origin_head(const std::string& method, const Target& target, const std::string& version,
                        const std::string& head) {
  // An upgrade needs its Connection header to reach the site, so then that header stays and no
  // close is added.
  bool upgrade = ascii_lower(head).find("\r\nupgrade:") != std::string::npos;
  std::string out = method + " " + target.path + " " + version + "\r\n";
  size_t at = head.find("\r\n") + 2;
  while (at < head.size()) {
    size_t end = head.find("\r\n", at);
    std::string line = head.substr(at, end - at);
    at = end + 2;
    std::string name = ascii_lower(line.substr(0, line.find(':')));
    if (name == "proxy-connection" || name == "proxy-authorization" || (!upgrade && (name == "connection" || name == "keep-alive")))
      continue;
    out += line + "\r\n";
  }
  return out + (upgrade ? "" : "Connection: close\r\n") + "\r\n";
}

// Copies both ways until either side ends.
void pump(int a, int b, const std::atomic<bool>& stopping) {
  char buffer[16384];
  pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
  while (!stopping) {
    int ready = ::poll(fds, 2, WAIT_MS);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return;
    for (int k = 0; k < 2; ++k) {
      // A hang-up or error is read as well, so that recv delivers what is left and then reports
      // the end.
      if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::recv(fds[k].fd, buffer, sizeof buffer, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || !send_all(fds[1 - k].fd, buffer, size_t(n))) return;
    }
  }
}

std::vector<std::pair<std::string, sockaddr_storage>> addresses_of(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  std::vector<std::pair<std::string, sockaddr_storage>> out;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return out;
  for (addrinfo* a = found; a; a = a->ai_next) {
    char text[INET6_ADDRSTRLEN] = "";
    const void* raw = a->ai_family == AF_INET ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr)
                                              : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr);
    if ((a->ai_family != AF_INET && a->ai_family != AF_INET6) || !::inet_ntop(a->ai_family, raw, text, sizeof text)) continue;
    sockaddr_storage address{};
    std::memcpy(&address, a->ai_addr, a->ai_addrlen);
    out.emplace_back(text, address);
  }
  ::freeaddrinfo(found);
  return out;
}

bool connect_within(int fd, const sockaddr_storage& address) {
  socklen_t size = address.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
  int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), size);
  if (rc < 0 && errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    int error = 0;
    socklen_t length = sizeof error;
    // The socket turns writable on failure as well as on success, so SO_ERROR has to tell which it
    // was.
    if (::poll(&p, 1, WAIT_MS) > 0 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) rc = 0;
  }
  if (rc < 0) return false;
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return true;
}

}  // namespace

// The port is left at 0 so the kernel picks a free one, read back with getsockname. The thread
// starts last, when the listener is ready. The rule is called from the connection threads without
// a lock, so it must bear calls at the same time.
GuardedProxy::GuardedProxy(Rule allowed) : allowed_(std::move(allowed)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(listener_, 64) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    if (listener_ >= 0) ::close(listener_);
    throw std::runtime_error("the webpage's proxy can't listen on loopback");
  }
  port_ = ntohs(address.sin_port);
  accepting_ = std::thread([this] { accept_loop(); });
}

// The order matters. The flag is set first, then the listener is shut down to wake accept4, and it
// is closed only after the accepting thread has ended. From then on no new connection thread can
// appear, so the swapped-out list is complete. The joins run outside the lock because each ending
// thread takes it in untrack.
GuardedProxy::~GuardedProxy() {
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  if (accepting_.joinable()) accepting_.join();
  ::close(listener_);
  std::vector<std::thread> served;
  {
    std::lock_guard lock(mu_);
    // Shut down, not closed: this wakes a thread waiting on the socket, and that thread still
    // closes it itself.
    for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
    served.swap(served_);
  }
  for (auto& thread : served) thread.join();
}

std::string GuardedProxy::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void GuardedProxy::accept_loop() {
  while (!stopping_) {
    int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // shut down
    }
    std::lock_guard lock(mu_);
    if (stopping_) {
      ::close(client);
      return;
    }
    open_.insert(client);
    served_.emplace_back([this, client] { serve(client); });
  }
}

void GuardedProxy::track(int fd) {
  std::lock_guard lock(mu_);
  if (stopping_) ::shutdown(fd, SHUT_RDWR);
  open_.insert(fd);
}

// Erase and close share one lock, so the destructor can't shut down a number the kernel has since
// given to another socket.
void GuardedProxy::untrack(int fd) {
  std::lock_guard lock(mu_);
  open_.erase(fd);
  ::close(fd);
}

// Walks the addresses in the resolver's order; a refused one is skipped, and so is one that fails
// to connect. The socket returned is tracked, and the caller must untrack it to close it.
int GuardedProxy::connect_checked(const std::string& host, int port) {
  for (const auto& [text, address] : addresses_of(host, port)) {
    if (!allowed_(text, port)) continue;
    int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) continue;
    track(fd);  // so that stopping doesn't wait out a slow connection
    if (connect_within(fd, address)) return fd;
    untrack(fd);
  }
  return -1;
}

void GuardedProxy::serve(int client) {
  std::string head, rest;
  if (read_head(client, head, rest)) {
    std::string line = head.substr(0, head.find("\r\n"));
    size_t first = line.find(' '), second = line.rfind(' ');
    std::string method = line.substr(0, first);
    std::string target_text = first == second ? "" : line.substr(first + 1, second - first - 1);
    std::string version = line.substr(second + 1);
    bool tunnel = method == "CONNECT";
    Target target;
    bool understood = first != std::string::npos && first != second &&
                      (tunnel ? split_authority(target_text, 443, target) : absolute_target(target_text, target));
    if (!understood) {
      send_all(client, BAD);
    } else {
      // Refused or unreachable, the connection ends unanswered: the view sees a failed load,
      // not an empty page it would print.
      int site = connect_checked(target.host, target.port);
      if (site >= 0) {
        bool sent = tunnel ? send_all(client, std::string("HTTP/1.1 200 Connection established\r\n\r\n"))
                           : send_all(site, origin_head(method, target, version, head));
        // The rest was already taken off the client's socket, so it must go out before pump copies
        // anything newer; when it is empty, send_all does nothing and succeeds.
        if (sent && send_all(site, rest)) pump(client, site, stopping_);
        untrack(site);
      }
    }
  }
  untrack(client);
}

}  // namespace oz::platform
