// A website on loopback for the web-link tests and benchmarks: plain or TLS (with a test CA
// made for it), fixed answers, redirects, slow and silent answers, a PDF with a big declared
// length, endless and sized streams.
//
//   /status/<n>            an empty answer with status n
//   /redirect?to=<url>     302 to that address (&code=<n> for another redirect status)
//   /slow?ms=<n>           a small PDF after n milliseconds
//   /silent                headers never come (until the site stops)
//   /declared-big          Content-Length 150 MB, then the first bytes of a PDF and silence
//   /cut-short             Content-Length 100000, then 600 bytes of a PDF and a dropped connection
//   /endless               a PDF streamed in chunks without end
//   /sized/<bytes>         a PDF of exactly that many bytes, streamed
// plus whatever `answer` adds.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace oz::test {

// A CA and a server certificate signed by it for the given DNS name (and 127.0.0.1).
struct TestCertificate {
  std::filesystem::path ca, cert, key;
};
TestCertificate make_test_certificate(const std::filesystem::path& folder, const std::string& dns_name);

struct FixedAnswer {
  FixedAnswer(int status = 200, std::string content_type = "text/plain", std::string body = "",
              std::map<std::string, std::string> headers = {})
      : status(status), content_type(std::move(content_type)), body(std::move(body)), headers(std::move(headers)) {}
  int status;
  std::string content_type;
  std::string body;
  std::map<std::string, std::string> headers;
};

// Text percent-encoded for a query value (a redirect's target).
std::string query_value(const std::string& text);

class WebSite {
 public:
  // Plain http on `address` (127.0.0.1 by default), or https with that certificate.
  explicit WebSite(const std::optional<TestCertificate>& tls = std::nullopt, const std::string& address = "127.0.0.1");
  ~WebSite();
  WebSite(const WebSite&) = delete;
  WebSite& operator=(const WebSite&) = delete;

  int port() const;
  // "<scheme>://<host>:<port><path>", host a test name the resolver maps here.
  std::string url(const std::string& path, const std::string& host = "public.test") const;
  void answer(const std::string& path, FixedAnswer fixed);
  int requests() const;  // requests that reached the site

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A small real PDF (one page with words), as bytes.
std::string small_pdf();

}  // namespace oz::test
