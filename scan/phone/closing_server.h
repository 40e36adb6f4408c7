// The phone server's HTTP server: a waiting room for connections until their request head
// is whole (RoomServer), so clients on the network that send slowly, or nothing, never hold
// the workers uploads need; a handler can have its connection closed right after its answer
// (without reading what the client still sends), and every wait on the client ends soon after
// stop_connections().
#pragma once

#include <chrono>

#include "shell/bridge/room_server.h"

namespace oz {

// How long a connection waits for the client: a whole request head (the first, or the next
// on a kept-alive connection), each piece of a request while it is read, and a whole body
// (a photo over a slow network).
inline constexpr std::chrono::seconds kHeadWait{10};
inline constexpr std::chrono::seconds kReadWait{10};
inline constexpr std::chrono::seconds kBodyWait{120};
inline constexpr int kRequestsPerConnection = 20;

class ClosingServer : public RoomServer {
 public:
  ClosingServer();

  // Called from a handler: the connection ends after this answer.
  static void close_after_answer();
  // For the post-routing handler: an answer that ends its connection says so.
  static void mark_closing(httplib::Response& res);

  // Ends the accept loop, every waiting connection and every wait on a client.
  void stop_connections() { stop_all(); }
};

}  // namespace oz
