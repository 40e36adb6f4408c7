// One client connection of our own HTTP servers on cpp-httplib, buffered, with every wait
// cut into short slices so that a stopping server never waits out a slow client. It can also
// gather a request's head without blocking, so a connection can wait for its next request
// without holding a worker thread.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>

namespace oz {

class HttpStream final : public httplib::Stream {
 public:
  // Owns `fd`: it is shut down and closed with the stream. Each wait for the client (bytes
  // of a request, room to write an answer) lasts at most `wait`.
  HttpStream(int fd, const std::atomic<bool>& stopping, std::chrono::milliseconds wait);
  ~HttpStream() override;
  HttpStream(const HttpStream&) = delete;
  HttpStream& operator=(const HttpStream&) = delete;

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return fd_; }

  // True when the next request's bytes start arriving within `limit`.
  bool next_request_arrives(std::chrono::milliseconds limit) const;

  enum class Fill { waiting, head, ended };
  // Takes what the client has sent so far, without waiting: `head` once a whole request head
  // is buffered, `ended` when the client closed, failed, or sent a head too long to hold.
  Fill fill_now();
  // A whole request head is already buffered.
  bool head_buffered() const;
  // Reads of this request end at `deadline` however the client spaces its bytes: a byte
  // every few seconds would otherwise hold a worker for as long as the client likes.
  void read_until(std::chrono::steady_clock::time_point deadline) { read_deadline_ = deadline; }

 private:
  ssize_t receive(char* into, size_t size, int flags);
  bool wait(short events, std::chrono::milliseconds limit) const;
  std::chrono::milliseconds read_wait() const;

  int fd_;
  const std::atomic<bool>& stopping_;
  std::chrono::milliseconds wait_;
  std::chrono::steady_clock::time_point read_deadline_ = std::chrono::steady_clock::time_point::max();
  char buffer_[16384];
  size_t at_ = 0, end_ = 0;
};

// From a handler: the connection ends right after this answer (what the client still sends
// is never read). Handler and connection loop share one thread.
void close_after_answer();
// For the connection loop: whether the answer just given asked for that; clears it.
bool take_close_request();
// For the post-routing handler: an answer that ends its connection says so.
void mark_closing(httplib::Response& res);

}  // namespace oz
