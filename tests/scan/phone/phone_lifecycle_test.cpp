// The phone server's life: started and reused by the page call, stopped by the person, by
// twenty idle minutes (on an injected clock) and for good, and its QR code read back.
#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <thread>
#include <vector>

#include "base/errors.h"
#include "base/text.h"
#include "scan/phone/closing_server.h"
#include "scan/phone/lan_address.h"
#include "scan/phone/phone_calls.h"
#include "scan/phone/phone_words.h"
#include "tests/scan/phone/phone_fixtures.h"
#include "tests/support/raw_http.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"
#include "tools/child_process.h"

namespace oz::test {
namespace {

using namespace std::chrono_literals;

// A clock that moves only when the test says so.
struct TestClock {
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  // Atomic, so the test can move the time while the server reads it from another thread.
  std::atomic<std::int64_t> seconds{0};
  PhoneClock clock() {
    // The returned function keeps a pointer to this clock, which therefore has to outlive the
    // server using it.
    return [this] { return start + std::chrono::seconds(seconds.load()); };
  }
};

// The order of the members matters: they are destroyed from the last to the first, so the phone
// server goes before the clock, tray and folder it still refers to.
class PhoneLifecycle : public ::testing::Test {
 protected:
  TempDir folder{"phone-life"};
  PhoneTrayStandIn tray{folder.path()};
  TestClock time;
  std::unique_ptr<PhoneLink> phone;

  PhoneServerOptions options() {
    PhoneServerOptions o = on_loopback();
    o.now = time.clock();
    // Checks for idleness come every 5 real milliseconds, so the 50 ms sleeps in the tests leave
    // room for several of them.
    o.watch_every = 5ms;
    return o;
  }
  Record start() { return scan_phone_start(phone, tray_pieces(tray), options()); }

  // Sends one request on a fresh connection and gives its status, or 0 when no answer came.
  static int status_of(const std::string& url, const std::string& method = "GET") {
    RawConnection connection(url_port(url));
    connection.send(head(method, url_path(url), method == "POST" ? "Content-Length: 0\r\n" : ""));
    auto answer = connection.answer();
    return answer ? answer->status : 0;
  }

  bool stops_soon() {
    return test::wait_until([&] { return !phone->running(); });
  }
};

TEST_F(PhoneLifecycle, StartGivesTheSameLinkWhileItRuns) {
  Record first = start();
  Record again = start();
  EXPECT_EQ(first["url"], again["url"]);
  std::string url = first["url"];
  EXPECT_TRUE(std::regex_match(url, std::regex(R"(http://127\.0\.0\.1:\d+/s/[A-Za-z0-9_-]{24}/)")));
  EXPECT_EQ(first["address"], url.substr(7, url.size() - 7 - 28));
  EXPECT_EQ(first["qr"].get<std::string>().rfind("data:image/png;base64,", 0), 0u);
  EXPECT_EQ(status_of(url), 200);
}

TEST_F(PhoneLifecycle, QrCodeReadsBackAsTheLink) {
  Record started = start();
  std::string qr = started["qr"];
  std::string png;
  {
    // The data URL's bytes, decoded by the same Base64 the page would use.
    std::string b64 = qr.substr(qr.find(',') + 1);
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    unsigned bits = 0;
    int count = 0;
    // Each character adds six bits, and once eight or more are waiting the top eight go out as a
    // byte: after two characters 12 are held, one byte is written and 4 stay. Older bits shifted
    // off the top of the unsigned value have already been written.
    for (char c : b64) {
      if (c == '=') break;
      bits = bits << 6 | unsigned(alphabet.find(c));
      if ((count += 6) >= 8) png.push_back(char(bits >> (count -= 8) & 255));
    }
  }
  write_bytes(folder / "qr.png", png);
  auto read = run_program({"/usr/bin/zbarimg", "--raw", "-q", (folder / "qr.png").string()}, 60);
  ASSERT_EQ(read.exit_code, 0) << read.err;
  // zbarimg ends what it read with a newline, hence the one added here.
  EXPECT_EQ(read.out, started["url"].get<std::string>() + "\n");
}

TEST_F(PhoneLifecycle, TwentyIdleMinutesStopItOnceWithTheNotice) {
  std::string url = start()["url"];
  // Idle time counts from the last activity, not from the start. At 2100 the server is 2100 s old
  // but only 1100 s idle, under the 1200 s limit; at 2203 it has been idle for 1203 s and must
  // stop.
  time.seconds = 1000;
  EXPECT_EQ(status_of(url), 200);  // a page load is activity
  time.seconds = 2100;             // 1100 s after it
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(phone->running());

  time.seconds = 1000 + 1203;
  ASSERT_TRUE(stops_soon());
  EXPECT_TRUE(connection_refused(url_port(url)));
  // The server can be seen as stopped a moment before the notice reaches the tray, so this waits
  // for it.
  ASSERT_TRUE(wait_until([&] { return !tray.notices().empty(); }));
  EXPECT_EQ(tray.notices(), std::vector<std::string>{phone_words::IDLE_NOTICE});
  phone->stop();  // later stops do nothing
  EXPECT_EQ(tray.notices().size(), 1u);

  std::string fresh = start()["url"];
  EXPECT_NE(fresh, url);
  EXPECT_EQ(status_of(fresh), 200);
  // The new server's host and port with the old link's path: something answers there, but the old
  // token no longer opens it.
  std::string old_link_on_new_port = fresh.substr(0, fresh.find("/s/")) + url_path(url);
  EXPECT_EQ(status_of(old_link_on_new_port), 403);
}

TEST_F(PhoneLifecycle, AcceptedPhotoIsActivity) {
  std::string url = start()["url"];
  time.seconds = 1100;
  RawConnection connection(url_port(url));
  std::string png = png_photo();
  connection.send(head("POST", url_path(url) + "upload", "Content-Type: image/png\r\nContent-Length: " +
                                                            std::to_string(png.size()) + "\r\n") + png);
  // Reading the answer first makes sure the photo was taken in at 1100, before the clock moves on.
  // At 2200 the server is then 1100 s idle; had the photo not counted, it would be 2200 s and
  // stopped.
  ASSERT_EQ(connection.answer()->status, 200);
  time.seconds = 2200;
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(phone->running());
  EXPECT_EQ(phone->uploads(), 1);
}

TEST_F(PhoneLifecycle, StoppedLinkIsRefusedAndANewStartMakesANewOne) {
  std::string url = start()["url"];
  EXPECT_EQ(scan_phone_stop(phone), (Record{{"ok", true}}));
  // Stopping also empties the pointer, and the second stop below has to accept an empty one.
  EXPECT_FALSE(phone);
  EXPECT_TRUE(connection_refused(url_port(url)));
  EXPECT_EQ(scan_phone_stop(phone), (Record{{"ok", true}}));  // nothing to stop

  std::string fresh = start()["url"];
  EXPECT_NE(url_path(fresh), url_path(url));
  std::string old_link_on_new_port = fresh.substr(0, fresh.find("/s/")) + url_path(url);
  EXPECT_EQ(status_of(old_link_on_new_port), 403);
  EXPECT_EQ(status_of(old_link_on_new_port, "POST"), 403);
  // A stop asked for by the person brings no notice; the tray hears only of the idle one.
  EXPECT_TRUE(tray.notices().empty());
}

TEST_F(PhoneLifecycle, StopDoesNotWaitOutAnIdleConnection) {
  std::string url = start()["url"];
  RawConnection idle(url_port(url));  // opened, never used
  auto began = std::chrono::steady_clock::now();
  scan_phone_stop(phone);
  // Waiting for the silent connection to run out of time would take at least kReadWait, so a
  // shorter stop shows that it was cut off instead.
  EXPECT_LT(std::chrono::steady_clock::now() - began, kReadWait) << "the idle connection was waited out";
  EXPECT_TRUE(idle.closed());
}

// Devices on the network that open connections and send their heads slowly, or nothing,
// wait in a room of their own: the phone's own requests are answered meanwhile.
TEST_F(PhoneLifecycle, SlowHeadsDontHoldUpThePhone) {
  std::string url = start()["url"];
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int i = 0; i < 24; ++i) {
    slow.push_back(std::make_unique<RawConnection>(url_port(url)));
    // The blank line that ends a head is missing, so the server has to go on waiting for the rest.
    ASSERT_TRUE(slow.back()->send("POST /upload HTTP/1.1\r\nHost: x\r\n"));  // and then nothing
  }
  EXPECT_EQ(status_of(url), 200);
  int still_open = 0;
  // Looks without waiting, so the count shows the connections as they were right after the phone
  // got its answer. Had the server closed some to make room, the 200 above would prove much less.
  for (auto& connection : slow) still_open += connection->closed(0ms) ? 0 : 1;
  EXPECT_EQ(still_open, 24) << "the phone was answered while every slow connection was open";
}

TEST(PhoneHost, OnlyLoopbackIsAcceptedInPlaceOfTheNetworkAddress) {
  TempDir folder("phone-host");
  PhoneTrayStandIn tray(folder.path());
  PhoneServerOptions options;
  options.loopback_host = "0.0.0.0";
  EXPECT_THROW(PhoneServer(tray_pieces(tray), options), std::invalid_argument);
  options.loopback_host = "192.168.1.20";
  EXPECT_THROW(PhoneServer(tray_pieces(tray), options), std::invalid_argument);
}

TEST(PhoneHost, TheNetworkAddressSkipsLoopbackLinkLocalAndNothing) {
  using Probes = std::vector<std::optional<std::string>>;
  EXPECT_EQ(pick_lan_address({std::nullopt, "10.1.2.3"}, "192.168.0.9"), "10.1.2.3");
  EXPECT_EQ(pick_lan_address({"127.0.0.1", "169.254.3.4", "0.0.0.0", "192.168.0.5"}, std::nullopt), "192.168.0.5");
  EXPECT_EQ(pick_lan_address({"127.0.0.1"}, "192.168.0.9"), "192.168.0.9");
  EXPECT_EQ(pick_lan_address(Probes{std::nullopt}, "127.0.1.1"), std::nullopt);  // Debian's own host-name line
  EXPECT_EQ(pick_lan_address({}, std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace oz::test
