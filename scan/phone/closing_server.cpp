/*
 * Gives the room server the phone's limits and hands the handlers' two calls on to the bridge's
 * functions.
 */
#include "scan/phone/closing_server.h"

#include "shell/bridge/http_stream.h"

namespace oz {

namespace {

RoomLimits phone_limits() {
  RoomLimits limits;
  limits.workers = 8;
  limits.head_wait = kHeadWait;
  limits.read_wait = kReadWait;
  limits.body_wait = kBodyWait;
  limits.most_waiting = 256;
  limits.requests_per_connection = kRequestsPerConnection;
  return limits;
}

}  // namespace

ClosingServer::ClosingServer() : RoomServer(phone_limits()) {}

// Without `oz::` the name would find this member, which would then call itself endlessly.
void ClosingServer::mark_closing(httplib::Response& res) { oz::mark_closing(res); }

void ClosingServer::close_after_answer() { oz::close_after_answer(); }

}  // namespace oz
