/*
 * Runs an HTTP or HTTPS server on a background thread, so that tests can fetch good, slow, broken
 * and endless answers over real sockets. The constructor picks the server kind, registers the
 * routes, binds a port and returns once the listening thread runs; the destructor wakes waiting
 * handlers, stops the server and joins that thread. Handlers run on the server's threads and share
 * state with the test through two atomics and the map guarded by `mu`. Routes are tried in order
 * of registration, which makes the fixed answers a fallback behind the built-in paths.
 */
#include "tests/support/web_site.h"

#include <httplib.h>

#include <atomic>
#include <cctype>
#include <mutex>
#include <thread>

#include "tests/support/pdf_fixtures.h"
#include "tests/support/quiet_shell.h"

namespace oz::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Bytes of a PDF-looking stream: the header, then filler.
std::string pdf_piece(size_t offset, size_t size) {
  static const std::string head = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  std::string out(size, ' ');
  for (size_t i = 0; i < size; ++i) {
    size_t at = offset + i;
    // Each byte depends only on its absolute offset, so pieces cut at different places still join
    // into one stream. The header takes offsets 0 to 14; offset 15 is 'p' (15 % 26) and offset 26
    // is 'a'.
    out[i] = at < head.size() ? head[at] : char('a' + at % 26);
  }
  return out;
}

}  // namespace

TestCertificate make_test_certificate(const fs::path& d, const std::string& dns_name) {
  fs::create_directories(d);
  TestCertificate c{d / "ca.pem", d / "site.pem", d / "site.key"};
  // The temporary stream closes at the end of this statement, so the file is complete before
  // openssl reads it.
  std::ofstream(d / "ext.cnf") << "subjectAltName=DNS:" << dns_name << ",IP:127.0.0.1\nbasicConstraints=CA:FALSE\n";
  sh("openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=TestWebRoot -days 30 -keyout " + q(d / "ca.key") +
     " -out " + q(c.ca));
  sh("openssl req -newkey rsa:2048 -nodes -subj /CN=" + dns_name + " -keyout " + q(c.key) + " -out " + q(d / "site.csr"));
  // Signing needs the CA's key and certificate and the request, so the two commands above must
  // have run first.
  sh("openssl x509 -req -in " + q(d / "site.csr") + " -CA " + q(c.ca) + " -CAkey " + q(d / "ca.key") +
     " -CAcreateserial -days 30 -extfile " + q(d / "ext.cnf") + " -out " + q(c.cert));
  if (!fs::exists(c.cert)) throw std::runtime_error("openssl made no test certificate");
  return c;
}

std::string small_pdf() { return plain_pdf(1); }

std::string query_value(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Bytes are taken as unsigned: a negative char would break both isalnum and the index into
  // `hex`. '/' (0x2F) becomes "%2F", and a UTF-8 letter becomes one escape per byte.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += char(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

struct WebSite::Impl {
  std::unique_ptr<httplib::Server> server;
  std::string scheme;
  std::thread thread;
  int port = 0;
  std::atomic<int> seen{0};
  std::atomic<bool> stopping{false};
  std::mutex mu;
  std::map<std::string, FixedAnswer> fixed;

  // Sleeps in 10 ms steps, so a raised `stopping` ends even a ten-minute wait after about one
  // step. The total rounds up to whole steps: 25 ms takes three.
  void wait(std::chrono::milliseconds total) {
    for (auto waited = 0ms; waited < total && !stopping; waited += 10ms) std::this_thread::sleep_for(10ms);
  }

  void routes() {
    httplib::Server& s = *server;
    // Runs before any route is chosen, so requests that end in 404 count too; Unhandled lets the
    // routing go on.
    s.set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
      ++seen;
      return httplib::Server::HandlerResponse::Unhandled;
    });
    s.Get(R"(/status/(\d+))", [](const httplib::Request& in, httplib::Response& out) {
      out.status = std::stoi(in.matches[1]);
    });
    s.Get("/redirect", [](const httplib::Request& in, httplib::Response& out) {
      out.status = in.has_param("code") ? std::stoi(in.get_param_value("code")) : 302;
      // The library has already decoded the query, so a target with its own '&' arrives whole only
      // if the caller passed it through query_value.
      out.set_header("Location", in.get_param_value("to"));
    });
    s.Get("/slow", [this](const httplib::Request& in, httplib::Response& out) {
      wait(std::chrono::milliseconds(std::stoi(in.get_param_value("ms"))));
      out.set_content(small_pdf(), "application/pdf");
    });
    s.Get("/silent", [this](const httplib::Request&, httplib::Response& out) {
      // The response goes out only after the handler returns, so waiting here holds back the
      // status line and headers as well.
      wait(10min);
      out.status = 204;
    });
    s.Get("/declared-big", [this](const httplib::Request&, httplib::Response& out) {
      out.set_content_provider(157286400, "application/pdf", [this](size_t offset, size_t, httplib::DataSink& sink) {
        // The library asks again until the declared length is met. The first call sends 4096
        // bytes; the second comes with offset 4096, stalls, then gives up the connection.
        if (offset > 0) {
          wait(10min);
          return false;
        }
        std::string piece = pdf_piece(0, 4096);
        return sink.write(piece.data(), piece.size());
      });
    });
    s.Get("/cut-short", [](const httplib::Request&, httplib::Response& out) {
      out.set_content_provider(100000, "application/pdf", [](size_t offset, size_t, httplib::DataSink& sink) {
        if (offset > 0) return false;  // the connection drops
        std::string piece = pdf_piece(0, 600);
        return sink.write(piece.data(), piece.size());
      });
    });
    s.Get("/endless", [](const httplib::Request&, httplib::Response& out) {
      // The provider runs after this handler has returned, so the counter lives on the heap, one
      // for each request.
      auto sent = std::make_shared<size_t>(0);
      out.set_chunked_content_provider("application/pdf", [sent](size_t, httplib::DataSink& sink) {
        std::string piece = pdf_piece(*sent, 65536);
        *sent += piece.size();
        return sink.write(piece.data(), piece.size());
      });
    });
    s.Get(R"(/sized/(\d+))", [](const httplib::Request& in, httplib::Response& out) {
      size_t total = std::stoull(in.matches[1]);
      out.set_content_provider(total, "application/pdf", [](size_t offset, size_t length, httplib::DataSink& sink) {
        // Sends at most 64 KB a call, whatever the total: 100000 bytes go out as 65536 and then
        // 34464.
        std::string piece = pdf_piece(offset, std::min<size_t>(length, 65536));
        return sink.write(piece.data(), piece.size());
      });
    });
    // Matches every path, so it must stay the last route registered. The lock is held while the
    // answer is copied, since the test may call answer() meanwhile.
    s.Get(".*", [this](const httplib::Request& in, httplib::Response& out) {
      std::lock_guard lock(mu);
      auto found = fixed.find(in.path);
      if (found == fixed.end()) {
        out.status = 404;
        return;
      }
      out.status = found->second.status;
      for (const auto& [name, value] : found->second.headers) out.set_header(name, value);
      out.set_content(found->second.body, found->second.content_type);
    });
  }
};

WebSite::WebSite(const std::optional<TestCertificate>& tls, const std::string& address) : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  if (tls) {
    m.server = std::make_unique<httplib::SSLServer>(tls->cert.c_str(), tls->key.c_str());
    m.scheme = "https";
  } else {
    m.server = std::make_unique<httplib::Server>();
    m.scheme = "http";
  }
  if (!m.server->is_valid()) throw std::runtime_error("the test website can't start");
  m.routes();
  m.port = m.server->bind_to_any_port(address);
  if (m.port <= 0) throw std::runtime_error("the test website can't listen on " + address);
  // The port is already bound, so it is known before the thread starts. The loop below waits for
  // the server to run, so that a stop() from the destructor can't come before there is anything to
  // stop.
  m.thread = std::thread([this] { impl_->server->listen_after_bind(); });
  while (!m.server->is_running()) std::this_thread::sleep_for(1ms);
}

WebSite::~WebSite() {
  // Must come before stop() and join(): the listening thread waits for its handlers, and one in a
  // long wait would hold up the join for minutes.
  impl_->stopping = true;
  impl_->server->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

int WebSite::port() const { return impl_->port; }

std::string WebSite::url(const std::string& path, const std::string& host) const {
  return impl_->scheme + "://" + host + ":" + std::to_string(impl_->port) + path;
}

// A second call for the same path replaces the first answer. The path is matched without its
// query, and a built-in route of the same path wins.
void WebSite::answer(const std::string& path, FixedAnswer fixed) {
  std::lock_guard lock(impl_->mu);
  impl_->fixed[path] = std::move(fixed);
}

int WebSite::requests() const { return impl_->seen; }

}  // namespace oz::test
