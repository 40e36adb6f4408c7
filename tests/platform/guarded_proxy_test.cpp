// The hidden browser's proxy, spoken to as a browser does: tunnels and plain requests reach
// only the addresses its rule accepts once the name is looked up.
#include "platform/guarded_proxy.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "tests/support/wait.h"

namespace oz::platform {
namespace {

// One connection to the proxy: what was sent, and everything heard until it closed.
std::string talk(int port, const std::string& request, const std::string& then = "") {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(uint16_t(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A text of its own, because an empty result is what the refusal checks below expect: a proxy
  // that isn't listening must not pass for one that refuses.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return "no connection";
  std::string heard;
  char buffer[4096];
  auto read_some = [&] {
    pollfd p{fd, POLLIN, 0};
    // The minute is for each wait, not for the whole talk. A timeout, an error and a closed
    // connection all give false, which ends the loops below.
    if (::poll(&p, 1, 60000) <= 0) return false;
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    heard.append(buffer, size_t(n));
    return true;
  };
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  if (!then.empty()) {  // through the tunnel, once it stands
    // The inner request must wait for the blank line that ends the proxy's own answer. If the
    // proxy closes instead, read_some gives false and the loop still ends.
    while (heard.find("\r\n\r\n") == std::string::npos && read_some()) {}
    ::send(fd, then.data(), then.size(), MSG_NOSIGNAL);
  }
  // Reads until the other side closes, so a connection left open costs a full minute; the
  // tunnelled request asks for Connection: close for that reason.
  while (read_some()) {}
  ::close(fd);
  return heard;
}

// The port is what follows the last colon: a url ending in ":4000" gives 4000.
int proxy_port(const GuardedProxy& proxy) { return std::stoi(proxy.url().substr(proxy.url().rfind(':') + 1)); }

TEST(GuardedProxy, OnlyAddressesTheRuleAcceptsAreReached) {
  httplib::Server site;
  std::atomic<int> asked{0};
  std::string seen_path, seen_proxy_header;
  site.Get(".*", [&](const httplib::Request& in, httplib::Response& out) {
    ++asked;
    seen_path = in.path;
    seen_proxy_header = in.get_header_value("Proxy-Connection");
    out.set_content("hello from the site", "text/plain");
  });
  int port = site.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { site.listen_after_bind(); });
  ASSERT_TRUE(test::wait_until([&] { return site.is_running(); }));
  std::string at = std::to_string(port);
  // The rule gets the address found by the lookup, not the name asked for, so "localhost" in the
  // tunnel below passes as 127.0.0.1.
  GuardedProxy proxy([&](const std::string& address, int asked_port) { return address == "127.0.0.1" && asked_port == port; });
  int through = proxy_port(proxy);

  std::string plain = talk(through, "GET http://127.0.0.1:" + at + "/a?b=1 HTTP/1.1\r\nHost: 127.0.0.1:" + at +
                                            "\r\nProxy-Connection: keep-alive\r\n\r\n");
  EXPECT_NE(plain.find("hello from the site"), std::string::npos) << plain;
  // The site gets a plain path without the scheme and host of the proxy form; httplib keeps the
  // query "b=1" apart from it.
  EXPECT_EQ(seen_path, "/a");
  EXPECT_EQ(seen_proxy_header, "");
  std::string tunnel = talk(through, "CONNECT localhost:" + at + " HTTP/1.1\r\nHost: localhost:" + at + "\r\n\r\n",
                                "GET /inside HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
  // rfind with position 0 tests the start of the text: the proxy's answer has to come before
  // anything from the site.
  EXPECT_EQ(tunnel.rfind("HTTP/1.1 200 Connection established\r\n\r\n", 0), 0u) << tunnel;
  EXPECT_NE(tunnel.find("hello from the site"), std::string::npos) << tunnel;
  EXPECT_EQ(asked, 2);

  // Refused after the lookup, by name or number, in either form: closed without a word.
  std::string other = std::to_string(port + 1);
  // The first request has the right port but the wrong address, the second the right address but
  // the wrong port, the third IPv6 loopback, and the last a name with a trailing dot on the wrong
  // port.
  for (const std::string& request :
       {"GET http://127.0.0.2:" + at + "/ HTTP/1.1\r\n\r\n", "CONNECT 127.0.0.1:" + other + " HTTP/1.1\r\n\r\n",
        "CONNECT [::1]:" + at + " HTTP/1.1\r\n\r\n", "GET http://localhost.:" + other + "/ HTTP/1.1\r\n\r\n"})
    EXPECT_EQ(talk(through, request), "") << request;
  // A request that names no host to go to is answered with an error, unlike the refusals above.
  EXPECT_EQ(talk(through, "GET /not-for-a-proxy HTTP/1.1\r\n\r\n").rfind("HTTP/1.1 400", 0), 0u);
  // Still the two requests from before: none of the refused ones came through to the site.
  EXPECT_EQ(asked, 2);
  site.stop();
  serving.join();
}

}  // namespace
}  // namespace oz::platform
