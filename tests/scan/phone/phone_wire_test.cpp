// The phone server's answers on the wire, request by request over raw loopback sockets.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <regex>
#include <thread>

#include "base/record.h"
#include "scan/phone/phone_words.h"
#include "tests/scan/phone/phone_fixtures.h"
#include "tests/support/raw_http.h"
#include "tests/support/temp_dir.h"

namespace oz::test {
namespace {

namespace words = phone_words;
using namespace std::chrono_literals;

// Content-Length is counted from body, so the two agree; requests with a false or missing length
// are built with head directly. The text in more joins the header lines and must itself end each
// line with \r\n.
std::string post(const std::string& path, const std::string& type, const std::string& body,
                 const std::string& more = "") {
  return head("POST", path, "Content-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + more) +
         body;
}

// The parse is told not to throw, so a body that is not JSON gives a discarded value, which is no
// object, and the result is "" just as for an answer without an error.
std::string error_of(const RawAnswer& answer) {
  auto body = Record::parse(answer.body, nullptr, false);
  return body.is_object() && body.contains("error") ? body["error"].get<std::string>() : "";
}

// A missing header comes back as "(none)", which keeps it apart from an empty value and shows up
// plainly in a failed comparison.
std::string header(const RawAnswer& answer, const std::string& name) {
  auto found = answer.headers.find(name);
  return found == answer.headers.end() ? "(none)" : found->second;
}

// These are EXPECTs, so one wrong header does not hide the others. The declared length is compared
// with the bytes of the body that arrived.
void expect_common_headers(const RawAnswer& answer, const std::string& type = "application/json") {
  EXPECT_EQ(header(answer, "content-type"), type);
  EXPECT_EQ(header(answer, "content-length"), std::to_string(answer.body.size()));
  EXPECT_EQ(header(answer, "cache-control"), "no-store");
  EXPECT_EQ(header(answer, "x-content-type-options"), "nosniff");
  EXPECT_EQ(header(answer, "referrer-policy"), "no-referrer");
}

// Members are built in the order they are declared, and that order matters: the tray needs the
// folder, the server takes its pieces from the tray, and the paths and port come from the server's
// URL. Destruction runs backwards, so the server is gone before the tray and the folder it works
// with.
class PhoneWire : public ::testing::Test {
 protected:
  TempDir folder{"phone-wire"};
  PhoneTrayStandIn tray{folder.path()};
  std::unique_ptr<PhoneServer> server = std::make_unique<PhoneServer>(tray_pieces(tray), on_loopback());
  std::string page = url_path(server->url());  // "/s/<token>/"
  std::string upload = page + "upload";
  int port = url_port(server->url());
};

// One row of the table. The request is a function and not a string because the path holds a token
// that is known only once the case's own server exists.
struct WireCase {
  const char* name;
  std::function<std::string(const std::string& page)> request;
  int status;
  std::string error;  // "" for an answer without one
  // Whether the server ends the connection after its answer instead of keeping it for another
  // request.
  bool closes;
  int photos_kept;    // in the tray and its folder afterwards
  // True once an add was tried, even if it failed: the broken PNG passes the check of its header
  // and is refused later, so it has true here and 0 photos kept.
  bool reaches_tray = false;
};

// Each case gets a folder, a tray and a server of its own, so the counts start at zero and a photo
// kept by one case cannot change the next one's numbers.
TEST_F(PhoneWire, EachRequestGetsItsAnswer) {
  // Shaped like a real path, so the 403 has to come from comparing the token and not from a
  // malformed path.
  const std::string other_token = "/s/AAAAAAAAAAAAAAAAAAAAAAAA/";
  // The half token is cut at 15 characters: "/s/" and 12 of the token's 24. The PDF appears twice
  // because two checks are meant: sent as a PDF it fails on its declared type, sent as a PNG it
  // fails on its bytes, and the sentences differ.
  const std::vector<WireCase> cases = {
      {"the page", [](auto& p) { return head("GET", p); }, 200, "", false, 0},
      {"the page without its slash", [](auto& p) { return head("GET", p.substr(0, p.size() - 1)); }, 200, "", false, 0},
      {"the page with a query", [](auto& p) { return head("GET", p + "?from=qr"); }, 200, "", false, 0},
      {"another token", [&](auto&) { return head("GET", other_token); }, 403, words::EXPIRED, false, 0},
      {"a token's first half", [](auto& p) { return head("GET", p.substr(0, 15)); }, 403, words::EXPIRED, false, 0},
      {"the root", [](auto&) { return head("GET", "/"); }, 403, words::EXPIRED, false, 0},
      {"another route", [](auto& p) { return head("GET", p + "photos/1"); }, 404, words::NOT_FOUND, false, 0},
      {"no Content-Length", [](auto& p) { return head("POST", p + "upload", "Content-Type: image/png\r\n"); }, 411,
       words::NO_SIZE, true, 0},
      {"a negative length", [](auto& p) { return head("POST", p + "upload", "Content-Type: image/png\r\nContent-Length: -5\r\n"); },
       411, words::NO_SIZE, true, 0},
      {"a length that isn't a number", [](auto& p) {
         // Exactly 12 bytes follow, so a reader that stopped at the digits of "12ab" would find a
         // complete body. The 411 shows that the value is refused as a whole.
         return head("POST", p + "upload", "Content-Type: image/png\r\nContent-Length: 12ab\r\n") + "0123456789ab";
       }, 411, words::NO_SIZE, true, 0},
      {"a chunked body", [](auto& p) {
         // The chunks are well formed and properly ended; the refusal is for the missing length,
         // not for a damaged body.
         return head("POST", p + "upload", "Content-Type: image/png\r\nTransfer-Encoding: chunked\r\n") + "5\r\nhello\r\n0\r\n\r\n";
       }, 411, words::NO_SIZE, true, 0},
      {"a chunked body with a length too", [](auto& p) {
         // The length of 5 agrees with the chunk's content, so a mismatch cannot be the reason: a
         // chunked body is refused even when a length comes with it.
         return head("POST", p + "upload", "Content-Type: image/png\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n") +
                "5\r\nhello\r\n0\r\n\r\n";
       }, 411, words::NO_SIZE, true, 0},
      {"a PDF as a PDF", [](auto& p) { return post(p + "upload", "application/pdf", PDF_BYTES); }, 415, words::NOT_PHOTOS, false, 0},
      {"text as a JPEG", [](auto& p) { return post(p + "upload", "image/jpeg", "just some words\n"); }, 415, words::UNREADABLE, false, 0},
      {"an SVG as a PNG", [](auto& p) { return post(p + "upload", "image/png", SVG_BYTES); }, 415, words::UNREADABLE, false, 0},
      {"a PNG declaring 60,000 x 60,000", [](auto& p) { return post(p + "upload", "image/png", png_declaring(60000, 60000)); },
       415, words::UNREADABLE, false, 0},
      {"a PDF as a PNG", [](auto& p) { return post(p + "upload", "image/png", PDF_BYTES); }, 415, words::UNREADABLE, false, 0},
      {"a broken PNG", [](auto& p) { return post(p + "upload", "image/png", png_declaring(40, 30)); }, 415, words::UNREADABLE,
       false, 0, true},
      {"a PNG", [](auto& p) { return post(p + "upload", "image/png", png_photo()); }, 200, "", false, 1, true},
      {"a JPEG sent as a PNG", [](auto& p) { return post(p + "upload", "IMAGE/PNG; charset=x", jpeg_photo()); }, 200, "", false,
       1, true},
      {"a POST elsewhere", [](auto& p) { return post(p + "other", "image/png", png_photo()); }, 404, words::NOT_FOUND, false, 0},
      {"a POST with another token", [&](auto&) { return post(other_token + "upload", "image/png", png_photo()); }, 403,
       words::EXPIRED, true, 0},
      {"another token, asking to continue", [&](auto&) {
         // Only the headers are sent. Getting 403 and not 100 shows that the token is checked
         // before the client is told to send its body.
         return head("POST", other_token + "upload", "Content-Type: image/png\r\nContent-Length: 900\r\nExpect: 100-continue\r\n");
       }, 403, words::EXPIRED, true, 0},
      {"another method", [](auto& p) { return head("PUT", p + "upload", "Content-Length: 0\r\n"); }, 501, "", true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir own("phone-case");
    PhoneTrayStandIn fresh(own.path());
    PhoneServer one(tray_pieces(fresh), on_loopback());
    std::string path = url_path(one.url());
    std::string request = c.request(path);
    RawConnection connection(url_port(one.url()));
    ASSERT_TRUE(connection.send(request));
    auto answer = connection.answer();
    // An ASSERT leaves the whole test, so the remaining cases do not run after a missing answer;
    // SCOPED_TRACE names the case that stopped it.
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status);
    // A 200 to a GET is the HTML page, while a 200 to a POST and the refusals are JSON. rfind from
    // position 0 only tests whether the request starts with GET.
    bool page_shown = c.status == 200 && request.rfind("GET", 0) == 0;
    expect_common_headers(*answer, page_shown ? "text/html; charset=utf-8" : "application/json");
    if (!c.error.empty()) {
      EXPECT_EQ(error_of(*answer), c.error);
    }
    // Showing that a connection stays open means waiting for a close that does not come, so those
    // cases wait just 150 ms to keep the table quick.
    EXPECT_EQ(c.closes ? connection.closed() : connection.closed(150ms), c.closes);
    EXPECT_EQ(fresh.pages(), c.photos_kept);
    EXPECT_EQ(photo_files(own.path()), c.photos_kept);
    // Tells the two kinds of refusal apart: those decided from the request and the photo's first
    // bytes, and those decided by the tray.
    EXPECT_EQ(fresh.adds_tried() > 0, c.reaches_tray);
  }
}

TEST_F(PhoneWire, AcceptedPhotoIsStoredUnderOurOwnPrivateName) {
  RawConnection connection(port);
  // The offered name is a percent-encoded "../../evil.sh". Neither its path nor its ending may
  // show in the stored file.
  ASSERT_TRUE(connection.send(post(upload, "image/jpeg", jpeg_photo(), "X-File-Name: ..%2F..%2Fevil.sh\r\n")));
  auto answer = connection.answer();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, R"({"ok":true,"pages":1})");
  ASSERT_EQ(tray.photos().size(), 1u);
  auto photo = tray.photos()[0];
  EXPECT_EQ(photo.parent_path(), folder.path());
  // Eight hex digits and an ending that fits the picture, in place of the .sh that was offered.
  EXPECT_TRUE(std::regex_match(photo.filename().string(), std::regex("phone_[0-9a-f]{8}\\.jpg")));
  struct stat info {};
  ASSERT_EQ(::stat(photo.c_str(), &info), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for anyone else.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(server->uploads(), 1);

  // The same connection carries on: the page, then a second photo.
  ASSERT_TRUE(connection.send(head("GET", page) + post(upload, "image/png", png_photo())));
  // Both requests went out in one write, so the server must keep the second while it answers the
  // first. The answers are read in the order of the requests.
  auto shown = connection.answer();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->status, 200);
  EXPECT_NE(header(*shown, "content-security-policy").find("default-src 'none'"), std::string::npos);
  EXPECT_NE(shown->body.find("Choose photos already taken"), std::string::npos);
  auto second = connection.answer();
  ASSERT_TRUE(second);
  // The number is the tray's total, so the photo from the first request counts too.
  EXPECT_EQ(second->body, R"({"ok":true,"pages":2})");
}

// The tray takes one photo. Both uploads go to the same server and tray over separate connections,
// so the second meets a tray filled by the first.
TEST_F(PhoneWire, FullTrayRefusesWithItsSentenceAndKeepsNoFile) {
  TempDir own("phone-full");
  PhoneTrayStandIn full(own.path(), 1);
  PhoneServer one(tray_pieces(full), on_loopback());
  for (int status : {200, 409}) {
    RawConnection connection(url_port(one.url()));
    ASSERT_TRUE(connection.send(post(url_path(one.url()) + "upload", "image/png", png_photo())));
    auto answer = connection.answer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, status);
    if (status == 409) {
      EXPECT_EQ(error_of(*answer), TRAY_FULL);
    }
  }
  // The refused photo must leave no trace in any of the three counts: the tray's pages, the files
  // on disk and the server's uploads.
  EXPECT_EQ(full.pages(), 1);
  EXPECT_EQ(photo_files(own.path()), 1);
  EXPECT_EQ(one.uploads(), 1);
}

// The server takes in the whole 30 MiB before it closes. Closing with unread data can reset a TCP
// connection, and the client could then lose the 413 and its sentence.
TEST_F(PhoneWire, TooBigIsReadAndThrownAwayThenClosed) {
  const std::string body(30 * 1024 * 1024, 'x');
  RawConnection connection(port);
  std::atomic<bool> all_sent{false};
  // Sending has its own thread so that the answer can be awaited while the body is still going
  // out. The flag is atomic because that thread writes it.
  std::thread sender([&] { all_sent = connection.send(post(upload, "image/jpeg", body)); });
  auto answer = connection.answer(20s);
  // The join has to come before the first ASSERT: leaving the test with a joinable thread would
  // end the whole program.
  sender.join();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 413);
  EXPECT_EQ(error_of(*answer), words::TOO_BIG);
  EXPECT_EQ(header(*answer, "connection"), "close");
  EXPECT_TRUE(all_sent) << "the server stopped reading before the body's end";
  EXPECT_TRUE(connection.closed());
}

TEST_F(PhoneWire, RefusalsThatReadNothingAnswerBeforeTheBody) {
  struct Unread {
    const char* name;
    std::string path;
    // 0 marks the case whose length is too large for 64 bits and so cannot be written here; the
    // loop puts a long row of nines in its place.
    std::uint64_t declared;
    int status;
  };
  const std::vector<Unread> cases = {
      {"200 MiB declared", upload, 200ull << 20, 413},
      {"a body beyond any number", upload, 0, 413},
      {"no token, 20 MiB declared", "/s/wrong/upload", 20ull << 20, 403},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string length = c.declared ? std::to_string(c.declared) : "99999999999999999999999";
    RawConnection connection(port);
    // Just 64 KiB of body follow the headers, far less than declared, so a server that waited for
    // the rest could not answer in time.
    ASSERT_TRUE(connection.send(head("POST", c.path, "Content-Type: image/jpeg\r\nContent-Length: " + length + "\r\n") +
                                std::string(64 * 1024, 'x')));
    auto answer = connection.answer(9s);  // only a part of the body was ever sent, and reads wait 10 s
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status);
    EXPECT_TRUE(connection.closed());
  }
}

// With Expect: 100-continue a client holds its body back until it is told to go on, which lets the
// server refuse without receiving any of it.
TEST_F(PhoneWire, OnlyABodyThatCanBeTakenIsAskedFor) {
  {
    RawConnection connection(port);
    // 31457280 is 30 x 1024 x 1024, the size that is read to its end when a client sends it
    // unasked. Here the 413 is the first answer and no body follows.
    ASSERT_TRUE(connection.send(
        head("POST", upload, "Content-Type: image/jpeg\r\nContent-Length: 31457280\r\nExpect: 100-continue\r\n")));
    auto answer = connection.answer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 413);
    EXPECT_TRUE(connection.closed());
  }
  std::string png = png_photo();
  RawConnection connection(port);
  ASSERT_TRUE(connection.send(head("POST", upload, "Content-Type: image/png\r\nContent-Length: " +
                                                       std::to_string(png.size()) + "\r\nExpect: 100-continue\r\n")));
  auto go_on = connection.answer();
  ASSERT_TRUE(go_on);
  // The 100 is an interim answer, so this one request has two: this one after the headers and the
  // final one after the body.
  EXPECT_EQ(go_on->status, 100);
  ASSERT_TRUE(connection.send(png));
  auto answer = connection.answer();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(tray.pages(), 1);
}

// Holds uploads inside the tray until the test lets them go, which makes the limit visible: with
// three phones sending, two get in and the third has to wait outside.
TEST_F(PhoneWire, AtMostTwoUploadsAreHeldAtOnce) {
  std::mutex mutex;
  std::condition_variable changed;
  int inside = 0, most = 0;
  bool release = false;
  // The hook works on locals of this test, guarded by the mutex. The phones are joined before the
  // test ends, so they have their answers while those locals still exist.
  tray.while_adding = [&] {
    std::unique_lock lock(mutex);
    // The count goes up before the comparison, so most becomes 1 with the first upload and 2 with
    // the second, and would record a third even if it came in after the release.
    most = std::max(most, ++inside);
    changed.notify_all();
    // Waiting gives up the mutex, so another upload can enter and the test can read the count
    // while this one is held.
    changed.wait(lock, [&] { return release; });
    --inside;
  };
  std::vector<std::thread> phones;
  std::atomic<int> accepted{0};
  for (int i = 0; i < 3; ++i)
    phones.emplace_back([&] {
      RawConnection connection(port);
      connection.send(post(upload, "image/png", png_photo()));
      auto answer = connection.answer(20s);
      if (answer && answer->status == 200) ++accepted;
    });
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return inside == 2; });
  }
  std::this_thread::sleep_for(300ms);  // the third would be inside by now if it could
  {
    std::lock_guard lock(mutex);
    // Checked under the same lock that sets release, so no upload can leave between the two.
    EXPECT_EQ(inside, 2);
    release = true;
  }
  changed.notify_all();
  for (auto& phone : phones) phone.join();
  EXPECT_EQ(most, 2);
  // All three succeed: an upload over the limit waits its turn and is not refused.
  EXPECT_EQ(accepted, 3);
}

}  // namespace
}  // namespace oz::test
