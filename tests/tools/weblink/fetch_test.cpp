// Fetching links from a website on loopback: test names resolve in process (public.test to
// 127.0.0.1, counted public; router.test to 127.0.0.2, counted private), nothing leaves loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "base/errors.h"
#include "base/files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/web_site.h"
#include "tools/weblink/private_address.h"
#include "tools/weblink/weblink.h"

namespace oz::weblink {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::FixedAnswer;
using test::TempDir;
using test::WebSite;

Network test_net() {
  Network net;
  net.lookup = [](const std::string& host) -> std::vector<std::string> {
    if (host == "public.test") return {"127.0.0.1"};
    if (host == "router.test") return {"127.0.0.2"};
    return {};
  };
  net.private_address = [](const std::string& a) { return a != "127.0.0.1" && is_private_ip(a); };
  net.timeout = 1500ms;
  return net;
}

std::vector<std::string> files_in(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class Fetch : public ::testing::Test {
 protected:
  Fetch() {
    options.dest_dir = dir / "Downloads";
    options.net = test_net();
  }

  // The sentence a fetch fails with ("" when it didn't fail).
  std::string failure(const std::string& text) {
    try {
      fetch(text, options);
    } catch (const UserError& e) {
      return e.what();
    }
    return "";
  }

  TempDir dir{"fetch"};
  WebSite site;
  FetchOptions options;
};

TEST_F(Fetch, DownloadsAPdfByItsContentUnderAFreeName) {
  site.answer("/docs/report.pdf", FixedAnswer{200, "application/pdf", test::small_pdf()});
  // Served as a webpage, but "%PDF" within its first bytes makes it a PDF.
  site.answer("/view", FixedAnswer{200, "text/html", "<html>" + test::small_pdf(),
                                   {{"Content-Disposition", "attachment; filename=\"report.php\""}}});
  Fetched first = fetch(site.url("/docs/report.pdf?token=secret"), options);
  EXPECT_EQ(first.kind, "pdf");
  EXPECT_EQ(first.path, options.dest_dir / "report.pdf");
  EXPECT_EQ(read_file(first.path), test::small_pdf());
  EXPECT_EQ(first.bytes, test::small_pdf().size());
  Fetched second = fetch(site.url("/view"), options);
  EXPECT_EQ(second.path, options.dest_dir / "report (2).pdf");
  EXPECT_EQ(files_in(options.dest_dir), (std::vector<std::string>{"report (2).pdf", "report.pdf"}));
  EXPECT_EQ(std::system(("qpdf --check '" + second.path.string() + "' >/dev/null").c_str()), 0);
}

TEST_F(Fetch, ALongNonLatinNameFitsTheFileSystem) {
  std::string cjk;
  for (int i = 0; i < 100; ++i) cjk += "\u6587";  // 300 bytes
  site.answer("/cjk", FixedAnswer(200, "application/pdf", test::small_pdf(),
                                  {{"Content-Disposition", "attachment; filename*=UTF-8''" + cjk + ".pdf"}}));
  fs::path first = fetch(site.url("/cjk"), options).path;
  fs::path second = fetch(site.url("/cjk"), options).path;
  EXPECT_EQ(second.filename().string(), first.stem().string() + " (2).pdf");
  EXPECT_EQ(read_file(second), test::small_pdf());
}

TEST_F(Fetch, TwoDownloadsOfOneNameAtOnceAreBothKept) {
  site.answer("/same.pdf", FixedAnswer{200, "application/pdf", test::small_pdf()});
  std::vector<fs::path> paths(4);
  std::vector<std::thread> threads;
  for (auto& path : paths) threads.emplace_back([&] { path = fetch(site.url("/same.pdf"), options).path; });
  for (auto& t : threads) t.join();
  EXPECT_EQ(files_in(options.dest_dir),
            (std::vector<std::string>{"same (2).pdf", "same (3).pdf", "same (4).pdf", "same.pdf"}));
  for (const auto& path : paths) EXPECT_EQ(read_file(path), test::small_pdf()) << path;
}

TEST_F(Fetch, ReportsWebpagesWithTheirTitle) {
  site.answer("/article", FixedAnswer{200, "text/html; charset=utf-8", "<title>Rates &amp; fees</title><p>text"});
  site.answer("/untitled", FixedAnswer{200, "application/octet-stream", "  <!DOCTYPE html><p>no title here"});
  Fetched page = fetch(site.url("/article"), options);
  EXPECT_EQ(page.kind, "webpage");
  EXPECT_EQ(page.title, "Rates & fees");
  EXPECT_EQ(page.url, site.url("/article"));
  EXPECT_EQ(fetch(site.url("/untitled"), options).title, "public.test");
  EXPECT_TRUE(files_in(options.dest_dir).empty());
}

TEST_F(Fetch, RefusesOtherFilesAndErrorStatusesWithTheirSentences) {
  site.answer("/photo", FixedAnswer{200, "image/jpeg", "\xFF\xD8\xFF\xE0 jfif"});
  site.answer("/letter", FixedAnswer{200, "application/vnd.openxmlformats-officedocument.wordprocessingml.document", "PK"});
  site.answer("/data", FixedAnswer{200, "", "a,b,c"});
  struct Case {
    std::string path, sentence;
  };
  const Case cases[] = {
      {"/photo", "That link is a photo, not a PDF or a webpage. Download it, then open it with Choose a file."},
      {"/letter", "That link is a Word file, not a PDF or a webpage. Download it, then open it with Choose a file."},
      {"/data", "That link is a file, not a PDF or a webpage. Download it, then open it with Choose a file."},
      {"/status/401", "That website won't share the file without signing in - download it in your browser, then open it here."},
      {"/status/403", "That website won't share the file without signing in - download it in your browser, then open it here."},
      {"/status/404", "There's nothing at that address (the website says it can't be found)."},
      {"/status/429", "The website is busy - try again in a minute."},
      {"/status/503", "The website couldn't give us that file (it answered 503)."},
  };
  for (const Case& c : cases) EXPECT_EQ(failure(site.url(c.path)), c.sentence) << c.path;
  EXPECT_EQ(failure("https://nowhere.test/a.pdf"),
            "That website can't be found - check the address, and that this computer is online.");
  EXPECT_TRUE(files_in(options.dest_dir).empty());
}

TEST_F(Fetch, APrivateHostIsAskedAboutBeforeAnyConnection) {
  WebSite router(std::nullopt, "127.0.0.2");
  router.answer("/admin.pdf", FixedAnswer{200, "application/pdf", test::small_pdf()});
  std::string to_router = router.url("/admin.pdf", "router.test");
  const std::pair<std::string, std::string> cases[] = {
      {site.url("/redirect?to=" + test::query_value(to_router)), "router.test"},
      {site.url("/redirect?to=http://192.168.1.1/"), "192.168.1.1"},
      {to_router, "router.test"},
      {"http://localhost:1/", "localhost"},
      {"https://[::1]:1/", "::1"},
  };
  for (const auto& [link, host] : cases) {
    try {
      fetch(link, options);
      ADD_FAILURE() << link << " was opened";
    } catch (const PrivateAddress& p) {
      EXPECT_EQ(p.host, host) << link;
    }
  }
  EXPECT_EQ(router.requests(), 0);
  EXPECT_TRUE(files_in(options.dest_dir).empty());

  options.allow_private = true;  // the person agreed
  Fetched got = fetch(site.url("/redirect?to=" + test::query_value(to_router)), options);
  EXPECT_EQ(got.url, to_router);
  EXPECT_EQ(got.private_hosts, std::vector<std::string>{"router.test"});
  EXPECT_EQ(router.requests(), 1);
}

TEST_F(Fetch, FollowsRedirectsByHandWithinLimits) {
  site.answer("/final.pdf", FixedAnswer{200, "application/pdf", test::small_pdf()});
  std::string hop = site.url("/final.pdf");
  for (int i = 0; i < 10; ++i) hop = site.url("/redirect?code=30" + std::string(i % 2 ? "1" : "7") + "&to=" + test::query_value(hop));
  EXPECT_EQ(fetch(hop, options).url, site.url("/final.pdf"));
  EXPECT_EQ(failure(site.url("/redirect?to=" + test::query_value(hop))),
            "That link couldn't be opened - check the address, and that this computer is online.");
  EXPECT_EQ(failure(site.url("/redirect?to=ftp://public.test/a.pdf")),
            "That link couldn't be opened - check the address, and that this computer is online.");
  EXPECT_EQ(fetch(site.url("/redirect?to=/final.pdf"), options).url, site.url("/final.pdf")) << "a relative Location";
}

TEST_F(Fetch, SaysWhenTheWebsiteTakesTooLong) {
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(failure(site.url("/silent")), "The website didn't answer in time - try again later.");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5min) << "the silent website was given up";
  EXPECT_EQ(fetch(site.url("/slow?ms=500"), options).kind, "pdf") << "slow but within the time-out";
}

TEST_F(Fetch, UnfinishedOrTooBigPdfsLeaveNoFile) {
  EXPECT_EQ(failure(site.url("/cut-short")),
            "That link couldn't be opened - check the address, and that this computer is online.");
  EXPECT_TRUE(files_in(options.dest_dir).empty());
  EXPECT_EQ(failure(site.url("/declared-big")), "That PDF is too big to download here (150 MB; the limit is 100 MB).");
  options.max_bytes = 1 << 20;
  EXPECT_EQ(failure(site.url("/endless")), "That PDF is too big to download here (the limit is 1 MB).");
  EXPECT_EQ(fetch(site.url("/sized/1048576"), options).bytes, 1u << 20) << "exactly the limit is allowed";
  EXPECT_EQ(files_in(options.dest_dir), std::vector<std::string>{"1048576.pdf"});
}

class FetchTls : public Fetch {
 protected:
  FetchTls() : cert(test::make_test_certificate(dir / "cert", "public.test")), tls(cert) {
    options.net.ca_file = cert.ca.string();
    // http and https of one address reach the two sites.
    options.net.port_for = [this](const std::string& scheme, int) { return scheme == "https" ? tls.port() : site.port(); };
  }
  test::TestCertificate cert;
  WebSite tls;
};

TEST_F(FetchTls, TriesHttpsFirstAndFallsBackOnlyWhereItShould) {
  tls.answer("/secure.pdf", FixedAnswer{200, "application/pdf", test::small_pdf()});
  site.answer("/secure.pdf", FixedAnswer{200, "text/html", "<title>the plain one</title>"});
  EXPECT_EQ(fetch("http://public.test/secure.pdf", options).kind, "pdf") << "https answered first";
  EXPECT_EQ(site.requests(), 0);

  tls.answer("/busy", FixedAnswer{503, "text/plain", ""});
  site.answer("/busy", FixedAnswer{200, "text/html", "<title>over http</title>"});
  EXPECT_EQ(fetch("http://public.test/busy", options).title, "over http");

  int before = site.requests();
  EXPECT_EQ(failure("http://public.test/status/404"), "There's nothing at that address (the website says it can't be found).");
  EXPECT_EQ(site.requests(), before) << "a 404 over https is the answer: http is not tried";

  EXPECT_EQ(failure("https://public.test/busy"), "The website couldn't give us that file (it answered 503).");
}

TEST_F(FetchTls, ACertificateThatFailsIsAFailure) {
  tls.answer("/a.pdf", FixedAnswer{200, "application/pdf", test::small_pdf()});
  options.net.ca_file = "/etc/ssl/certs/ca-certificates.crt";  // the system's store doesn't know the test CA
  EXPECT_EQ(failure("https://public.test/a.pdf"),
            "That link couldn't be opened - check the address, and that this computer is online.");
  EXPECT_EQ(site.requests(), 0) << "an https link never falls back to http";
}

TEST_F(FetchTls, LooksANameUpOnceAndConnectsOnlyThere) {
  tls.answer("/a.pdf", FixedAnswer{200, "application/pdf", test::small_pdf()});
  auto asked = std::make_shared<std::atomic<int>>(0);
  // A rebinding name: public the first time, this computer's network after that.
  options.net.lookup = [asked](const std::string&) -> std::vector<std::string> {
    return {++*asked == 1 ? "127.0.0.1" : "127.0.0.2"};
  };
  EXPECT_EQ(fetch("https://public.test/a.pdf", options).kind, "pdf");
  EXPECT_EQ(*asked, 1);
}

}  // namespace
}  // namespace oz::weblink
