#include "scan/phone/closing_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace oz {

namespace {

// Set by a handler, read once its answer is written; request and handler share a thread.
thread_local bool close_requested = false;

constexpr std::chrono::milliseconds kSlice{50};

void address_of(int fd, bool peer, std::string& ip, int& port) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  int got = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length)
                 : ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  if (got != 0 || address.ss_family != AF_INET) return;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
  ip = text;
  port = ntohs(v4->sin_port);
}

// One client connection, buffered for the line reader, with waits cut into slices so that
// a stopping server never waits out a slow client.
class Connection final : public httplib::Stream {
 public:
  Connection(int fd, const std::atomic<bool>& stopping) : fd_(fd), stopping_(stopping) {}

  bool is_readable() const override { return at_ < end_ || wait(POLLIN, kReadWait); }
  bool is_writable() const override { return wait(POLLOUT, kReadWait); }

  ssize_t read(char* ptr, size_t size) override {
    if (at_ == end_) {
      if (!wait(POLLIN, kReadWait)) return -1;
      if (size >= sizeof buffer_) return receive(ptr, size);
      ssize_t got = receive(buffer_, sizeof buffer_);
      if (got <= 0) return got;
      at_ = 0;
      end_ = size_t(got);
    }
    size_t n = std::min(size, end_ - at_);
    std::memcpy(ptr, buffer_ + at_, n);
    at_ += n;
    return ssize_t(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    size_t sent = 0;
    while (sent < size) {
      if (!wait(POLLOUT, kReadWait)) return -1;
      ssize_t n = ::send(fd_, ptr + sent, size - sent, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return -1;
      sent += size_t(n);
    }
    return ssize_t(size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { address_of(fd_, true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address_of(fd_, false, ip, port); }
  socket_t socket() const override { return fd_; }

  bool next_request_arrives() const { return at_ < end_ || wait(POLLIN, kKeepAliveWait); }

 private:
  ssize_t receive(char* into, size_t size) {
    for (;;) {
      ssize_t n = ::recv(fd_, into, size, 0);
      if (n < 0 && errno == EINTR) continue;
      return n;
    }
  }

  bool wait(short events, std::chrono::milliseconds limit) const {
    for (auto left = limit; left.count() > 0 && !stopping_; left -= kSlice) {
      pollfd p{fd_, events, 0};
      int ready = ::poll(&p, 1, int(std::min(left, kSlice).count()));
      if (ready > 0) return true;  // an error or hang-up shows in the next read or write
      if (ready < 0 && errno != EINTR) return false;
    }
    return false;
  }

  int fd_;
  const std::atomic<bool>& stopping_;
  char buffer_[16384];
  size_t at_ = 0, end_ = 0;
};

}  // namespace

void ClosingServer::mark_closing(httplib::Response& res) {
  if (!close_requested) return;
  res.headers.erase("Keep-Alive");
  if (res.get_header_value("Connection") != "close") res.set_header("Connection", "close");
}

void ClosingServer::close_after_answer() { close_requested = true; }

bool ClosingServer::process_and_close_socket(socket_t sock) {
  Connection connection(sock, stopping_);
  for (int served = 0; served < kRequestsPerConnection && !stopping_; ++served) {
    if (!connection.next_request_arrives()) break;
    close_requested = false;
    bool closed_by_client = false;
    bool last = served + 1 == kRequestsPerConnection;
    bool ok = process_request(connection, last, closed_by_client, nullptr);
    if (!ok || closed_by_client || close_requested) break;
  }
  close_requested = false;
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return true;
}

}  // namespace oz
