// cpp-httplib's server where a connection holds a worker thread only while a request of its
// own is answered: until a whole request head has arrived it sits in a waiting room that one
// thread watches for all of them, and a head that takes longer than its deadline ends the
// connection. Slow or idle clients so never keep the threads that other calls need.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <memory>

namespace oz {

struct RoomLimits {
  int workers = 16;
  // From entering the room (connected, or its last answer written) to a whole request head.
  std::chrono::milliseconds head_wait{10000};
  // Each later wait for the client: body bytes, room to write the answer.
  std::chrono::milliseconds read_wait{10000};
  // From a whole head to the end of its body, however the bytes are spaced.
  std::chrono::milliseconds body_wait{60000};
  size_t most_waiting = 1024;  // past this, the longest-waiting connection is ended
  int requests_per_connection = 1000;
};

class RoomServer : public httplib::Server {
 public:
  explicit RoomServer(RoomLimits limits = {});
  ~RoomServer() override;

  // After binding: lets many connections wait to be accepted (a page opens several at once),
  // instead of the few cpp-httplib allows.
  void widen_backlog();

  // Ends the accept loop, every waiting connection and every wait on a client, then waits
  // for the answers under way. Idempotent.
  void stop_all();

  struct Room;

 private:
  bool process_and_close_socket(socket_t sock) override;

  RoomLimits limits_;
  std::shared_ptr<Room> room_;
};

}  // namespace oz
