// The phone server in front of the real scan tray: a photo is decoded whole before the phone
// is told it arrived.
#include <gtest/gtest.h>

#include "base/record.h"
#include "scan/phone/phone_words.h"
#include "scan/tray/session.h"
#include "tests/scan/phone/phone_fixtures.h"
#include "tests/support/raw_http.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

namespace oz::test {
namespace {

// Content-Length is that of the bytes really sent, so a cut photo still makes a complete request
// and only the picture itself is short.
std::string upload(const std::string& url, const std::string& type, const std::string& body) {
  std::string path = url_path(url) + "upload";
  return head("POST", path, "Content-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n") + body;
}

TEST(PhoneIntoTray, APhotoCutShortIsRefusedAndNeverReachesTheTray) {
  TempDir dir{"phone-tray"};
  // The session builds its own server through this function, handing it the callbacks of the real
  // tray; the test only adds the loopback options.
  auto session = std::make_shared<scan::Session>(
      [](PhoneTray pieces) { return std::make_shared<PhoneServer>(std::move(pieces), on_loopback()); }, dir.path());
  std::string url = session->start_phone();
  std::string png = png_photo(400, 300), jpeg = jpeg_photo(400, 300);
  // Makes sure that 200 bytes are well short of the whole picture.
  ASSERT_GT(png.size(), 1000u);
  struct Case {
    const char* name;
    std::string type, bytes;
  };
  // Each picture's beginning is intact, so its type can still be recognised; only decoding it to
  // the end shows that something is missing.
  for (const Case& c : {Case{"a PNG's first 200 bytes", "image/png", png.substr(0, 200)},
                        Case{"a PNG without its last half", "image/png", png.substr(0, png.size() / 2)},
                        Case{"a JPEG without its last half", "image/jpeg", jpeg.substr(0, jpeg.size() / 2)}}) {
    SCOPED_TRACE(c.name);
    RawConnection connection(url_port(url));
    ASSERT_TRUE(connection.send(upload(url, c.type, c.bytes)));
    auto answer = connection.answer(kHangLimit);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 415);
    EXPECT_EQ(Record::parse(answer->body)["error"], phone_words::UNREADABLE);
    // The session is shared by all the cases, so a photo kept from one would still show up in the
    // next.
    EXPECT_TRUE(session->pages().empty());
    EXPECT_EQ(photo_files(session->dir()), 0) << "nothing half-sent is kept";
  }
  // The same link then takes the whole PNG, and a count of one page confirms that the three
  // refused uploads added nothing.
  RawConnection whole(url_port(url));
  ASSERT_TRUE(whole.send(upload(url, "image/png", png)));
  auto answer = whole.answer(kHangLimit);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, R"({"ok":true,"pages":1})");
  session->close();
}

}  // namespace
}  // namespace oz::test
