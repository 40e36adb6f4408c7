// Developer mode against hostile clients: bodies refused on their head, capped bodies, slow
// connections that must not hold up the page's calls, and connections kept for many calls.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <zlib.h>

#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "app/compose.h"
#include "shell/bridge/dev_server.h"
#include "tests/support/raw_http.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

namespace oz {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::RawConnection;

class DevGuard : public ::testing::Test {
 protected:
  void start(RoomLimits limits = {}) {
    fs::create_directory(root_ / "ui");
    test::write_bytes(root_ / "ui" / "index.html", "<p>page</p>");
    bridge_ = make_bridge();
    server_ = std::make_unique<DevServer>(*bridge_, root_ / "ui", limits);
    port_ = server_->bind(0);
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { server_->listen(); });
    ASSERT_TRUE(test::wait_until([&] { return !test::connection_refused(port_); }));
  }
  void TearDown() override {
    if (!server_) return;
    server_->stop();
    thread_.join();
  }

  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string cookie() const { return "oz_dev=" + server_->token(); }
  // A call's head as the page sends it, with more header lines after it.
  std::string call_head(const std::string& name, const std::string& more) const {
    return "POST /api/" + name + " HTTP/1.1\r\nHost: " + host() + "\r\nOrigin: http://" + host() + "\r\n" + more + "\r\n";
  }
  std::string call(const std::string& name, const std::string& body) const {
    return call_head(name, "Cookie: " + cookie() + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n") + body;
  }

  test::TempDir root_{"dev-guard"};
  std::unique_ptr<Bridge> bridge_;
  std::unique_ptr<DevServer> server_;
  std::thread thread_;
  int port_ = -1;
};

constexpr const char* HUGE = "Content-Length: 536870912\r\n";  // 512 MB, never sent

TEST_F(DevGuard, CallsAreRefusedOnTheirHeadBeforeAnyBodyIsRead) {
  start();
  struct Case {
    const char* name;
    std::string request;
    int status;
  };
  std::string own_cookie = "Cookie: " + cookie() + "\r\n";
  const std::vector<Case> cases = {
      {"no cookie", call_head("tabs", HUGE), 403},
      {"a wrong cookie", call_head("tabs", std::string("Cookie: oz_dev=wrong\r\n") + HUGE), 403},
      {"a foreign origin",
       "POST /api/tabs HTTP/1.1\r\nHost: " + host() + "\r\nOrigin: http://evil.example\r\n" + own_cookie + HUGE + "\r\n", 403},
      {"a foreign host", "POST /api/tabs HTTP/1.1\r\nHost: evil.example\r\n" + own_cookie + HUGE + "\r\n", 403},
      {"an unknown call", call_head("no_such_call", own_cookie + HUGE), 404},
      {"a body past the cap", call_head("tabs", own_cookie + HUGE), 413},
      {"a chunked body", call_head("tabs", own_cookie + "Transfer-Encoding: chunked\r\n"), 411},
      {"another method", "PUT /api/tabs HTTP/1.1\r\nHost: " + host() + "\r\n" + own_cookie + HUGE + "\r\n", 404},
      {"asking to continue without the cookie", call_head("tabs", std::string("Expect: 100-continue\r\n") + HUGE), 403},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection connection(port_);
    ASSERT_TRUE(connection.send(c.request));
    auto answer = connection.answer(test::kHangLimit);
    ASSERT_TRUE(answer) << "answered though the body never came";
    EXPECT_EQ(answer->status, c.status);
    EXPECT_EQ(answer->headers["connection"], "close");
    EXPECT_TRUE(connection.closed(test::kHangLimit)) << "the unread body is never taken as the next request";
  }
}

// Compressed, a body is counted as it unpacks: 65 MB of zeros sent in 64 KB.
TEST_F(DevGuard, ABodyUnpackingPastTheCapIsRefused) {
  start();
  std::string zeros(kMaxCallBody + 1024 * 1024, '0');
  uLongf packed_size = compressBound(zeros.size());
  std::string packed(packed_size, '\0');
  ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<const Bytef*>(zeros.data()),
                      zeros.size(), 1), Z_OK);
  packed.resize(packed_size);
  RawConnection connection(port_);
  ASSERT_TRUE(connection.send(call_head("tabs", "Cookie: " + cookie() + "\r\nContent-Encoding: gzip\r\nContent-Length: " +
                                                    std::to_string(packed.size()) + "\r\n") + packed));
  auto answer = connection.answer(test::kHangLimit);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 413);

  RawConnection fine(port_);
  ASSERT_TRUE(fine.send(call("tabs", "[]")));
  auto tabs = fine.answer(test::kHangLimit);
  ASSERT_TRUE(tabs);
  EXPECT_EQ(tabs->status, 200);
}

// Slow clients wait in the room, not on a worker: a call is answered while more of them
// than there are workers are still open, and each is ended once its head is overdue.
TEST_F(DevGuard, SlowConnectionsDontHoldUpThePagesCalls) {
  start();
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int i = 0; i < 64; ++i) {
    slow.push_back(std::make_unique<RawConnection>(port_));
    ASSERT_TRUE(slow.back()->send("POST /api/tabs HTTP/1.1\r\nHost: " + host() + "\r\n"));  // and then nothing
  }
  RawConnection page(port_);
  ASSERT_TRUE(page.send(call("tabs", "[]")));
  auto answer = page.answer(test::kHangLimit);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  int still_open = 0;
  for (auto& connection : slow) still_open += connection->closed(0ms) ? 0 : 1;
  EXPECT_EQ(still_open, 64) << "the call was answered while every slow connection was open";
}

TEST_F(DevGuard, AHeadThatIsOverdueEndsItsConnection) {
  RoomLimits quick;
  quick.head_wait = 200ms;
  start(quick);
  RawConnection slow(port_);
  ASSERT_TRUE(slow.send("POST /api/tabs HTTP/1.1\r\nHost: " + host() + "\r\n"));
  EXPECT_TRUE(slow.closed(test::kHangLimit));
  RawConnection idle(port_);
  EXPECT_TRUE(idle.closed(test::kHangLimit)) << "a connection that sends nothing is ended too";
}

// A whole head and then a body a byte at a time would hold a worker for as long as the client
// likes: the body has a deadline of its own, whatever the wait for each piece.
TEST_F(DevGuard, ABodyThatNeverEndsIsCutOffAtItsDeadline) {
  RoomLimits quick;
  quick.read_wait = 1h;
  quick.body_wait = 200ms;
  start(quick);
  RawConnection trickle(port_);
  ASSERT_TRUE(trickle.send(call_head("tabs", "Cookie: " + cookie() + "\r\nContent-Length: 100\r\n") + "["));
  if (auto refused = trickle.answer(test::kHangLimit)) {
    EXPECT_EQ(refused->status, 400);
  }
  EXPECT_TRUE(trickle.closed(test::kHangLimit));
  RawConnection page(port_);
  ASSERT_TRUE(page.send(call("tabs", "[]")));
  auto answer = page.answer(test::kHangLimit);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
}

// A second server on a port in use must fail to bind, not share the port with the first.
TEST_F(DevGuard, APortInUseIsNotShared) {
  start();
  auto bridge = make_bridge();
  DevServer second(*bridge, root_ / "ui");
  EXPECT_EQ(second.bind(port_), -1);
  // The first still answers (and is past starting, so the tear-down's stop reaches it).
  RawConnection page(port_);
  ASSERT_TRUE(page.send(call("tabs", "[]")));
  auto answer = page.answer(test::kHangLimit);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
}

// The server's end of the connection with this client's port: answers go out without delay.
bool server_end_sends_at_once(int client_port) {
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    int fd = std::stoi(entry.path().filename().string());
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0 || peer.sin_family != AF_INET) continue;
    if (ntohs(peer.sin_port) != client_port) continue;
    int on = 0;
    socklen_t length = sizeof on;
    return ::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &length) == 0 && on;
  }
  return false;
}

TEST_F(DevGuard, OneConnectionCarriesManyCallsWithoutDelay) {
  start();
  RawConnection connection(port_);
  for (int i = 0; i < 60; ++i) {
    ASSERT_TRUE(connection.send(call("tabs", "[]"))) << i;
    auto answer = connection.answer(test::kHangLimit);
    ASSERT_TRUE(answer) << i;
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->headers.count("connection"), 0u) << i;
    EXPECT_EQ(answer->headers["keep-alive"], "timeout=10, max=1000");
  }
  EXPECT_FALSE(connection.closed(0ms));
  EXPECT_TRUE(server_end_sends_at_once(connection.local_port()));
}

}  // namespace
}  // namespace oz
