// Developer mode's calls on one kept-alive connection, against cpp-httplib's own server with
// its defaults answering the same record, in the same run. Not run by CI.
#include <httplib.h>

#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

#include "bench/bench_util.h"
#include "app/compose.h"
#include "shell/bridge/dev_server.h"
#include "tests/support/temp_dir.h"

using namespace oz::bench;

namespace {

struct Figures {
  double median, p90, worst;
  // Worked out from the answers' Connection headers, not from sockets.
  int connections;  // connections the client opened
};

// `calls` POSTs of `tabs` on one client, which keeps its connection while the server does.
Figures kept_alive(int port, const httplib::Headers& headers, int calls) {
  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(true);
  std::vector<double> times;
  int connections = 0;
  std::string last_port;
  for (int i = 0; i < calls; ++i) {
    auto start = Clock::now();
    auto res = client.Post("/api/tabs", headers, "[]", "application/json");
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (!res || res->status != 200) throw std::runtime_error("a call failed");
    // The first call opens a connection, and an answer saying close means the next call needs
    // another. One connection kept throughout therefore gives 1.
    if (res->get_header_value("Connection") == "close" || i == 0) ++connections;
  }
  std::sort(times.begin(), times.end());
  // Indexes into the sorted times: with 400 calls the median is element 200 and p90 element 360.
  // At least one call is required, since an empty list has no such elements.
  return {times[times.size() / 2], times[times.size() * 9 / 10], times.back(), connections};
}

void row(const char* what, const Figures& f) {
  std::printf("%-44s median %7.3f ms  p90 %7.3f ms  worst %7.3f ms  connections %d\n", what, f.median, f.p90, f.worst,
              f.connections);
}

}  // namespace

int main() {
  const int kCalls = 400;
  oz::test::TempDir root("bench-dev");
  std::filesystem::create_directory(root / "ui");
  auto bridge = oz::make_bridge();
  oz::DevServer ours(*bridge, root / "ui");
  // The port has to be known before the Origin header below can be built.
  int our_port = ours.bind(0);
  std::thread serving([&] { ours.listen(); });

  httplib::Server theirs;
  // The answer is a fixed string, so the peer's time is HTTP handling without any work to build
  // the record.
  theirs.Post("/api/tabs", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"active":null,"tabs":[]})", "application/json");
  });
  int their_port = theirs.bind_to_any_port("127.0.0.1");
  // Listening blocks, so each server gets a thread of its own; the wait below keeps the first call
  // from arriving before the peer is running.
  std::thread theirs_serving([&] { theirs.listen_after_bind(); });
  while (!theirs.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));

  // The cookie carries our server's token and the origin names its port; the peer checks neither
  // and is called without headers.
  httplib::Headers page = {{"Cookie", "oz_dev=" + ours.token()},
                           {"Origin", "http://127.0.0.1:" + std::to_string(our_port)}};
  // Both servers are measured in each round, but the figures of round 0 are dropped.
  for (int run = 0; run < 2; ++run) {  // the first run warms both up
    Figures mine = kept_alive(our_port, page, kCalls);
    Figures peer = kept_alive(their_port, {}, kCalls);
    if (run == 0) continue;
    row("tabs over developer mode, one connection", mine);
    row("same record, cpp-httplib server defaults", peer);
    // Above 1 means ours took longer: 0.3 ms against 0.2 ms prints 1.50.
    std::printf("ratio of medians %.2f, of p90 %.2f\n", mine.median / peer.median, mine.p90 / peer.p90);
  }
  // Each server is stopped before its thread is joined, because the join waits for the listening
  // call to return.
  ours.stop();
  serving.join();
  theirs.stop();
  theirs_serving.join();
  return 0;
}
