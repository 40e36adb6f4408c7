#include "shell/bridge/room_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "shell/bridge/growing_pool.h"
#include "shell/bridge/http_stream.h"

namespace oz {

namespace {

using Clock = std::chrono::steady_clock;

struct Connection {
  Connection(int fd, const std::atomic<bool>& stopping, std::chrono::milliseconds wait) : stream(fd, stopping, wait) {}
  HttpStream stream;
  int served = 0;
};

using Held = std::shared_ptr<Connection>;

// The accept loop hands each connection straight to the room: no thread is taken for it.
struct HandOver final : httplib::TaskQueue {
  void enqueue(std::function<void()> fn) override { fn(); }
  void shutdown() override {}
};

// A pipe that wakes the room's poll when a connection comes in or the server stops.
struct WakePipe {
  int fds[2] = {-1, -1};
  WakePipe() {
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("no pipe for the HTTP server");
  }
  ~WakePipe() {
    ::close(fds[0]);
    ::close(fds[1]);
  }
  void wake() const { [[maybe_unused]] auto ignored = ::write(fds[1], "x", 1); }
  void drain() const {
    char sink[64];
    while (::read(fds[0], sink, sizeof sink) > 0) {
    }
  }
};

}  // namespace

struct RoomServer::Room {
  using Serve = std::function<void(Held)>;

  struct Waiting {
    Held connection;
    Clock::time_point deadline;
  };

  Room(const RoomLimits& l, Serve s) : limits(l), serve(std::move(s)), workers(size_t(l.workers)) {}

  void add(Held connection) {
    {
      std::lock_guard lock(mu);
      if (stopping) return;
      incoming.push_back({std::move(connection), Clock::now() + limits.head_wait});
      // The watcher starts with the first connection.
      if (!watcher.joinable()) watcher = std::thread([this] { watch(); });
    }
    wake.wake();
  }

  void stop() {
    {
      std::lock_guard lock(mu);
      if (stopped) return;
      stopped = stopping = true;
    }
    wake.wake();
    if (watcher.joinable()) watcher.join();
    workers.shutdown();
  }

  const RoomLimits limits;
  const Serve serve;
  std::atomic<bool> stopping{false};

 private:
  void take_incoming(std::vector<Waiting>& waiting) {
    std::lock_guard lock(mu);
    for (auto& w : incoming) waiting.push_back(std::move(w));
    incoming.clear();
    // The oldest are first: they have waited longest without a whole request.
    if (waiting.size() > limits.most_waiting) waiting.erase(waiting.begin(), waiting.end() - limits.most_waiting);
  }

  int poll_wait(const std::vector<Waiting>& waiting) const {
    auto soonest = Clock::now() + std::chrono::seconds(1);
    for (const auto& w : waiting) soonest = std::min(soonest, w.deadline);
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(soonest - Clock::now()).count();
    return int(std::max<long long>(left, 0) + 1);
  }

  // Keeps a connection that is still waiting in time, hands on one whose head is whole.
  bool keep(Waiting& w, short events, Clock::time_point now) {
    if (events) {
      HttpStream::Fill fill = w.connection->stream.fill_now();
      if (fill == HttpStream::Fill::head) {
        workers.enqueue([serve = serve, connection = std::move(w.connection)]() mutable { serve(std::move(connection)); });
        return false;
      }
      if (fill == HttpStream::Fill::ended) return false;
    }
    return now < w.deadline;
  }

  void watch() {
    std::vector<Waiting> waiting;
    std::vector<pollfd> fds;
    while (!stopping) {
      take_incoming(waiting);
      fds.assign(1, pollfd{wake.fds[0], POLLIN, 0});
      for (const auto& w : waiting) fds.push_back(pollfd{w.connection->stream.socket(), POLLIN, 0});
      if (::poll(fds.data(), fds.size(), poll_wait(waiting)) < 0 && errno != EINTR) break;
      if (fds[0].revents) wake.drain();
      auto now = Clock::now();
      std::vector<Waiting> kept;
      for (size_t i = 0; i < waiting.size(); ++i)
        if (keep(waiting[i], fds[i + 1].revents, now)) kept.push_back(std::move(waiting[i]));
      waiting.swap(kept);
    }
  }

  std::mutex mu;
  std::vector<Waiting> incoming;
  bool stopped = false;
  WakePipe wake;
  GrowingPool workers;
  std::thread watcher;
};

namespace {

// cpp-httplib's own options include SO_REUSEPORT, which lets a second server bind the same
// port beside the first and take half of its connections.
void reuse_address_only(socket_t sock) {
  int yes = 1;
  ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

}  // namespace

RoomServer::RoomServer(RoomLimits limits) : limits_(limits) {
  new_task_queue = [] { return new HandOver; };
  set_socket_options(reuse_address_only);
  set_keep_alive_max_count(size_t(limits.requests_per_connection));
  set_keep_alive_timeout(std::max<time_t>(1, limits.head_wait.count() / 1000));
  room_ = std::make_shared<Room>(limits_, [this](Held connection) {
    for (;;) {
      take_close_request();
      bool last = ++connection->served >= limits_.requests_per_connection;
      bool closed_by_client = false;
      connection->stream.read_until(Clock::now() + limits_.body_wait);
      bool ok = process_request(connection->stream, last, closed_by_client, nullptr);
      if (take_close_request() || !ok || closed_by_client || last || room_->stopping) return;
      if (!connection->stream.head_buffered()) return room_->add(std::move(connection));
    }
  });
}

RoomServer::~RoomServer() { stop_all(); }

void RoomServer::widen_backlog() {
  socket_t sock = svr_sock_;
  if (sock != INVALID_SOCKET) ::listen(sock, SOMAXCONN);  // listening again only changes the backlog
}

void RoomServer::stop_all() {
  stop();
  room_->stop();
}

bool RoomServer::process_and_close_socket(socket_t sock) {
  int on = 1;
  // Answers go out at once: the page waits on each one, and delayed acknowledgements
  // would otherwise hold a small answer back.
  ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  room_->add(std::make_shared<Connection>(sock, room_->stopping, limits_.read_wait));
  return true;
}

}  // namespace oz
