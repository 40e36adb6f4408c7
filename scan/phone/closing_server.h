// cpp-httplib's server with connections of our own (a thread each): a handler can have its
// connection closed right after its answer (without reading what the client still sends),
// and every wait on the client ends soon after stop().
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>

namespace oz {

class ClosingServer : public httplib::Server {
 public:
  // Called from a handler: the connection ends after this answer.
  static void close_after_answer();
  // For the post-routing handler: an answer that ends its connection says so.
  static void mark_closing(httplib::Response& res);

  // Ends every connection's waits; the base stop() ends the accept loop.
  void stop_connections() { stopping_ = true; }

 private:
  bool process_and_close_socket(socket_t sock) override;

  std::atomic<bool> stopping_{false};
};

// How long a connection waits for the client: the next request on a kept-alive
// connection, and each piece of a request while it is read.
inline constexpr std::chrono::seconds kKeepAliveWait{5};
inline constexpr std::chrono::seconds kReadWait{10};
inline constexpr int kRequestsPerConnection = 20;

}  // namespace oz
