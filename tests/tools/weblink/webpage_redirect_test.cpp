// Webpages that redirect to another server of this computer's network, printed by the real
// hidden browser under a private X server: asked about like a private address typed in, or
// followed where the person agreed to that host.
#include <gtest/gtest.h>

#include "base/errors.h"
#include "platform/webpage_printer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/web_site.h"
#include "tests/support/xvfb_display.h"
#include "tools/weblink/webpage_pdf.h"

namespace oz {
namespace {

using test::FixedAnswer;

constexpr const char* PAGE = "<!doctype html><html><head><title>Elsewhere</title></head><body><p>Arrived.</p></body></html>";

TEST(WebpageRedirects, AnotherPrivateServerIsAskedAboutOrFollowedWhereAgreed) {
  if (test::private_display().empty()) GTEST_SKIP() << "Xvfb is not installed";
  test::TempDir dir{"redirects"};
  test::WebSite start, same_host, router(std::nullopt, "127.0.0.2");
  same_host.answer("/page", FixedAnswer(200, "text/html", PAGE));
  router.answer("/page", FixedAnswer(200, "text/html", PAGE));
  webpage::WebpageSetup setup;
  setup.printer = print_webpage;
  setup.agreed = [](const std::string& host) { return host == "127.0.0.1"; };
  setup.dest_dir = dir / "Downloads";
  auto jump_to = [&](const test::WebSite& to) {
    std::string target = "http://" + std::string(&to == &router ? "127.0.0.2" : "127.0.0.1") + ":" +
                         std::to_string(to.port()) + "/page";
    return "http://127.0.0.1:" + std::to_string(start.port()) + "/redirect?to=" + test::query_value(target);
  };

  Record asked = webpage::webpage_to_pdf(jump_to(router), "Router", setup);
  EXPECT_EQ(asked, (Record{{"ask_private", true}, {"host", "127.0.0.2"}}));
  EXPECT_EQ(router.requests(), 0);

  try {
    Record followed = webpage::webpage_to_pdf(jump_to(same_host), "Other", setup);
    EXPECT_TRUE(followed.contains("path")) << followed.dump();
  } catch (const UserError& e) {
    ADD_FAILURE() << e.what();
  }
  EXPECT_GE(same_host.requests(), 1) << "another port of the agreed host is reached";
}

}  // namespace
}  // namespace oz
