#include "scan/phone/closing_server.h"

#include "shell/bridge/http_stream.h"

namespace oz {

void ClosingServer::mark_closing(httplib::Response& res) { oz::mark_closing(res); }

void ClosingServer::close_after_answer() { oz::close_after_answer(); }

bool ClosingServer::process_and_close_socket(socket_t sock) {
  HttpStream connection(sock, stopping_, kReadWait);
  for (int served = 0; served < kRequestsPerConnection && !stopping_; ++served) {
    if (!connection.next_request_arrives(kKeepAliveWait)) break;
    take_close_request();
    bool closed_by_client = false;
    bool last = served + 1 == kRequestsPerConnection;
    bool ok = process_request(connection, last, closed_by_client, nullptr);
    if (take_close_request() || !ok || closed_by_client) break;
  }
  take_close_request();
  return true;
}

}  // namespace oz
