/*
 * Runs the developer server on a loopback port and talks to it with an ordinary HTTP client. The
 * fixture binds first, listens on a second thread and waits until the page is served; the tests
 * then check which files come back, which headers a call must carry, which names exist and how bad
 * bodies are answered. Calls go through the real bridge, so the JSON compared here is what the
 * page would get.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <thread>

#include "app/compose.h"
#include "shell/bridge/dev_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

namespace oz {
namespace {

namespace fs = std::filesystem;

class DevServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(root_ / "ui");
    test::write_bytes(root_ / "ui" / "index.html", "<p>page</p>");
    test::write_bytes(root_ / "secret.txt", "outside");
    // The link inside ui leads back to the folder above it, so /escape/secret.txt names a file
    // that really exists. Without it, a 404 for that path would prove nothing.
    fs::create_directory_symlink(root_.path(), root_ / "ui" / "escape");
    bridge_ = make_bridge();
    server_ = std::make_unique<DevServer>(*bridge_, root_ / "ui", limits_);
    // Port 0 lets the system pick a free one. Binding happens before the thread starts, so the
    // port is known when the client is built.
    port_ = server_->bind(0);
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { server_->listen(); });
    client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
    // The listening thread may not be ready yet, and a failed request gives an empty result that
    // converts to false, so this asks again until the page arrives.
    test::wait_until([&] { return bool(client_->Get("/index.html")); });
  }
  void TearDown() override {
    // Stopping has to come before the join: the thread is inside listen() and wouldn't end by
    // itself.
    server_->stop();
    thread_.join();
  }

  std::string cookie() const { return "oz_dev=" + server_->token(); }
  // What the page itself would send. The client adds the matching Host header on its own, so only
  // cookie and origin are given here.
  httplib::Headers page_headers() const {
    return {{"Cookie", cookie()}, {"Origin", "http://127.0.0.1:" + std::to_string(port_)}};
  }
  httplib::Result post(const std::string& path, const std::string& body, httplib::Headers headers) {
    return client_->Post(path.c_str(), headers, body, "application/json");
  }

  RoomLimits limits_;
  test::TempDir root_{"dev"};
  // The server is built on *bridge_, so it is declared after it and destroyed before it.
  std::unique_ptr<Bridge> bridge_;
  std::unique_ptr<DevServer> server_;
  std::thread thread_;
  int port_ = -1;
  std::unique_ptr<httplib::Client> client_;
};

TEST_F(DevServerTest, ThePageSetsTheTokenCookieAndNothingOutsideUiIsServed) {
  auto page = client_->Get("/index.html");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->body, "<p>page</p>");
  std::string set_cookie = page->get_header_value("Set-Cookie");
  EXPECT_NE(set_cookie.find(cookie()), std::string::npos);
  EXPECT_NE(set_cookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(set_cookie.find("SameSite=Strict"), std::string::npos);
  EXPECT_EQ(client_->Get("/")->status, 200);
  // Four ways to a 404: a plain step upwards, the same step percent-encoded, the link out of ui,
  // and a file that doesn't exist. The first three aim at the real secret.txt, and the answer is
  // the same as for a missing file.
  for (const char* path : {"/../secret.txt", "/%2e%2e/secret.txt", "/escape/secret.txt", "/missing.html"})
    EXPECT_EQ(client_->Get(path)->status, 404) << path;
}

TEST_F(DevServerTest, CallsNeedTheTokenTheOwnHostAndTheOwnOrigin) {
  // An empty body counts as a call without arguments.
  auto ok = post("/api/tabs", "", page_headers());
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(ok->get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(Record::parse(ok->body), (Record{{"tabs", Record::array()}, {"active", nullptr}}));

  EXPECT_EQ(post("/api/tabs", "[]", {{"Cookie", "oz_dev=wrong"}})->status, 403);
  EXPECT_EQ(post("/api/tabs", "[]", {})->status, 403);
  EXPECT_EQ(post("/api/tabs", "[]", {{"Cookie", cookie()}, {"Origin", "http://evil.example"}})->status, 403);
  // The port is right and the cookie is valid; the foreign host name alone is enough for a
  // refusal.
  EXPECT_EQ(post("/api/tabs", "[]", {{"Cookie", cookie()}, {"Host", "evil.example:" + std::to_string(port_)}})->status,
            403);
  EXPECT_EQ(post("/api/tabs", "[]", {{"Cookie", cookie()}})->status, 200);  // no Origin: not a browser page
}

TEST_F(DevServerTest, UnknownAndPrivateNamesAre404) {
  for (const char* path : {"/api/_info", "/api/no_such_call", "/api/", "/tabs", "/other/tabs",
                           // the core's own helpers and the parts' hooks are not page calls
                           "/api/_remember", "/api/remember", "/api/read_opened", "/api/carry_on",
                           "/api/bookmarks_after", "/api/adopt", "/api/need_doc", "/api/_tab",
                           // a missing name, and paths that only look like /api/
                           "/api/recent/", "/api", "/apirecent", "/API/recent", "/api/%5Fremember"})
    EXPECT_EQ(post(path, "[]", page_headers())->status, 404) << path;
  // The same headers with a real name succeed, so the 404s above come from the paths and not from
  // a refused cookie or origin.
  auto recent = post("/api/recent", "", page_headers());
  ASSERT_TRUE(recent);
  EXPECT_EQ(recent->status, 200);
  EXPECT_TRUE(Record::parse(recent->body).contains("recent"));
  EXPECT_EQ(client_->Get("/api/tabs")->status, 404);  // calls are POSTs; GET serves only the page's files
}

TEST_F(DevServerTest, TabCallAndBadBodies) {
  // The body is the call's own argument list: tab, name, arguments. The null tab with nothing open
  // gives the error.
  auto r = post("/api/tab_call", R"([null, "document_info", []])", page_headers());
  EXPECT_EQ(Record::parse(r->body), (Record{{"error", "No document is open."}}));
  // Text that isn't JSON fails as a request, with 400. Valid JSON that isn't a list reaches the
  // call and comes back as 200 with an error in the object.
  EXPECT_EQ(post("/api/tabs", "{not json", page_headers())->status, 400);
  auto not_list = post("/api/tabs", R"({"a": 1})", page_headers());
  EXPECT_EQ(not_list->status, 200);
  EXPECT_TRUE(Record::parse(not_list->body).contains("error"));
}

TEST(DevBanner, NamesTheAddressToOpen) {
  EXPECT_EQ(dev_banner("Orlenzo", 8765), "Orlenzo dev server on http://127.0.0.1:8765/index.html  (Ctrl+C to stop)");
}

TEST_F(DevServerTest, PullOutDataJobsArePolledAndStoppedOverHttp) {
  auto status = post("/api/extract_status", R"(["0123456789ab"])", page_headers());
  ASSERT_TRUE(status);
  EXPECT_EQ(Record::parse(status->body), (Record{{"error", "That job is no longer available."}}));
  // Unlike the status, cancelling an id that has no job is not an error.
  auto cancel = post("/api/extract_cancel", R"(["0123456789ab"])", page_headers());
  ASSERT_TRUE(cancel);
  EXPECT_EQ(Record::parse(cancel->body), (Record{{"ok", true}}));
}

}  // namespace
}  // namespace oz
