/*
 * Wraps one client socket for cpp-httplib with a 16384-byte read buffer, of which at_ to end_ is
 * still unread. fill_now gathers a head into that buffer without blocking, and read then drains it
 * before going to the socket, so nothing gathered is lost. Blocking reads and writes go through
 * wait, which watches the stopping flag. The close request is a separate per-thread flag, set by a
 * handler, shown in the answer by mark_closing and cleared by the connection loop.
 */
#include "shell/bridge/http_stream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace oz {

namespace {

// Set by a handler, read once its answer is written.
thread_local bool close_requested = false;

constexpr std::chrono::milliseconds kSlice{50};

void address_of(int fd, bool peer, std::string& ip, int& port) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  int got = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length)
                 : ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  // Anything but IPv4 leaves ip and port as the caller set them.
  if (got != 0 || address.ss_family != AF_INET) return;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
  ip = text;
  port = ntohs(v4->sin_port);
}

}  // namespace

HttpStream::HttpStream(int fd, const std::atomic<bool>& stopping, std::chrono::milliseconds wait)
    : fd_(fd), stopping_(stopping), wait_(wait) {}

HttpStream::~HttpStream() {
  ::shutdown(fd_, SHUT_RDWR);
  ::close(fd_);
}

bool HttpStream::is_readable() const { return at_ < end_ || wait(POLLIN, read_wait()); }

std::chrono::milliseconds HttpStream::read_wait() const {
  auto now = std::chrono::steady_clock::now();
  if (read_deadline_ <= now) return std::chrono::milliseconds(0);
  if (read_deadline_ - now >= wait_) return wait_;
  // The cast rounds down, so 0.4 ms left would become no wait at all; the added millisecond keeps
  // the wait above zero.
  return std::chrono::duration_cast<std::chrono::milliseconds>(read_deadline_ - now) + std::chrono::milliseconds(1);
}
bool HttpStream::is_writable() const { return wait(POLLOUT, wait_); }

ssize_t HttpStream::read(char* ptr, size_t size) {
  if (at_ == end_) {
    if (!wait(POLLIN, read_wait())) return -1;
    // A large read with nothing buffered goes straight into the caller's memory and spares a copy.
    if (size >= sizeof buffer_) return receive(ptr, size, 0);
    ssize_t got = receive(buffer_, sizeof buffer_, 0);
    if (got <= 0) return got;
    at_ = 0;
    end_ = size_t(got);
  }
  size_t n = std::min(size, end_ - at_);
  std::memcpy(ptr, buffer_ + at_, n);
  at_ += n;
  return ssize_t(n);
}

ssize_t HttpStream::write(const char* ptr, size_t size) {
  size_t sent = 0;
  while (sent < size) {
    if (!wait(POLLOUT, wait_)) return -1;
    // MSG_NOSIGNAL turns a closed peer into an error here instead of a SIGPIPE, which by default
    // ends the process.
    ssize_t n = ::send(fd_, ptr + sent, size - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    sent += size_t(n);
  }
  return ssize_t(size);
}

void HttpStream::get_remote_ip_and_port(std::string& ip, int& port) const { address_of(fd_, true, ip, port); }
void HttpStream::get_local_ip_and_port(std::string& ip, int& port) const { address_of(fd_, false, ip, port); }

bool HttpStream::next_request_arrives(std::chrono::milliseconds limit) const { return at_ < end_ || wait(POLLIN, limit); }

bool HttpStream::head_buffered() const {
  std::string_view pending(buffer_ + at_, end_ - at_);
  return pending.find("\r\n\r\n") != std::string_view::npos || pending.find("\n\n") != std::string_view::npos;
}

HttpStream::Fill HttpStream::fill_now() {
  if (head_buffered()) return Fill::head;
  if (at_ > 0) {  // what was read already moves to the front, making room for the rest
    std::memmove(buffer_, buffer_ + at_, end_ - at_);
    end_ -= at_;
    at_ = 0;
  }
  // A full buffer with no blank line in it means that the head can never fit.
  if (end_ == sizeof buffer_) return Fill::ended;
  ssize_t got = receive(buffer_ + end_, sizeof buffer_ - end_, MSG_DONTWAIT);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Fill::waiting;
  if (got <= 0) return Fill::ended;
  end_ += size_t(got);
  if (head_buffered()) return Fill::head;
  return end_ == sizeof buffer_ ? Fill::ended : Fill::waiting;
}

ssize_t HttpStream::receive(char* into, size_t size, int flags) {
  for (;;) {
    ssize_t n = ::recv(fd_, into, size, flags);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

bool HttpStream::wait(short events, std::chrono::milliseconds limit) const {
  // A limit of 120 ms polls for 50, 50 and 20 ms, with the stopping flag read before each slice. A
  // limit of zero returns false without polling, even if bytes are ready.
  for (auto left = limit; left.count() > 0 && !stopping_; left -= kSlice) {
    pollfd p{fd_, events, 0};
    int ready = ::poll(&p, 1, int(std::min(left, kSlice).count()));
    if (ready > 0) return true;  // an error or hang-up shows in the next read or write
    if (ready < 0 && errno != EINTR) return false;
  }
  return false;
}

void close_after_answer() { close_requested = true; }

bool take_close_request() {
  bool asked = close_requested;
  close_requested = false;
  return asked;
}

void mark_closing(httplib::Response& res) {
  if (!close_requested) return;
  res.headers.erase("Keep-Alive");
  // set_header adds beside an existing entry, so the test avoids a second Connection header.
  if (res.get_header_value("Connection") != "close") res.set_header("Connection", "close");
}

}  // namespace oz
