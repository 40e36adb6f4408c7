#include "tests/support/fake_tsa.h"

#include <httplib.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace oz::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

int sh(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

// A CA and a TSA certificate with the critical time-stamping purpose, and the reply config.
void make_tsa(const fs::path& d) {
  std::ofstream(d / "ext.cnf") << "[tsa]\nextendedKeyUsage=critical,timeStamping\nbasicConstraints=CA:FALSE\n";
  sh("openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=TestTsaRoot -days 30 -keyout " + q(d / "ca.key") +
     " -out " + q(d / "ca.pem"));
  sh("openssl req -newkey rsa:2048 -nodes -subj /CN=TestTsa -keyout " + q(d / "tsa.key") + " -out " + q(d / "tsa.csr"));
  sh("openssl x509 -req -in " + q(d / "tsa.csr") + " -CA " + q(d / "ca.pem") + " -CAkey " + q(d / "ca.key") +
     " -CAcreateserial -days 30 -extfile " + q(d / "ext.cnf") + " -extensions tsa -out " + q(d / "tsa.pem"));
  std::ofstream(d / "serial") << "01\n";
  std::ofstream(d / "tsa.cnf") << "[tsa]\ndefault_tsa=tsa1\n[tsa1]\nserial=" << (d / "serial").string()
                               << "\nsigner_cert=" << (d / "tsa.pem").string() << "\nsigner_key=" << (d / "tsa.key").string()
                               << "\ncerts=" << (d / "ca.pem").string()
                               << "\nsigner_digest=sha256\ndefault_policy=1.2.3.4.1\ndigests=sha256\naccuracy=secs:1\n"
                                  "ess_cert_id_alg=sha256\n";
}

}  // namespace

struct FakeTsa::Impl {
  fs::path dir;
  TsaMode mode;
  httplib::Server http;
  std::thread thread;
  int port = 0;
  std::mutex mu;
  std::string last_reply;
  std::atomic<int> seen{0};
  std::atomic<bool> stopping{false};

  std::string reply_to(const std::string& query) {
    std::lock_guard guard(mu);
    std::ofstream(dir / "q.tsq", std::ios::binary) << query;
    fs::remove(dir / "r.tsr");
    sh("openssl ts -reply -config " + q(dir / "tsa.cnf") + " -queryfile " + q(dir / "q.tsq") + " -out " + q(dir / "r.tsr"));
    return slurp(dir / "r.tsr");
  }
};

FakeTsa::FakeTsa(const fs::path& folder, TsaMode mode) : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  m.dir = folder;
  m.mode = mode;
  fs::create_directories(folder);
  make_tsa(folder);
  m.http.Post("/tsr", [this](const httplib::Request& in, httplib::Response& out) {
    Impl& s = *impl_;
    ++s.seen;
    switch (s.mode) {
      case TsaMode::server_error:
        out.status = 500;
        return;
      case TsaMode::garbage:
        out.set_content("this is not a time stamp", "application/timestamp-reply");
        return;
      case TsaMode::stall:
        for (int i = 0; i < stall_seconds * 10 && !s.stopping; ++i) std::this_thread::sleep_for(100ms);
        break;
      case TsaMode::replayed: {
        std::string reply = s.reply_to(in.body);
        std::string earlier = s.last_reply.empty() ? reply : s.last_reply;
        s.last_reply = reply;
        out.set_content(earlier, "application/timestamp-reply");
        return;
      }
      case TsaMode::good:
        break;
    }
    out.set_content(s.reply_to(in.body), "application/timestamp-reply");
  });
  m.port = m.http.bind_to_any_port("127.0.0.1");
  if (m.port <= 0) throw std::runtime_error("the fake time-stamp server can't listen");
  m.thread = std::thread([this] { impl_->http.listen_after_bind(); });
  while (!m.http.is_running()) std::this_thread::sleep_for(1ms);
}

FakeTsa::~FakeTsa() {
  impl_->stopping = true;
  impl_->http.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string FakeTsa::url() const { return "http://127.0.0.1:" + std::to_string(impl_->port) + "/tsr"; }
fs::path FakeTsa::ca_file() const { return impl_->dir / "ca.pem"; }
int FakeTsa::requests() const { return impl_->seen; }

std::string refused_url() {
  // Bind a port and close it again: nothing listens there now.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/tsr";
}

}  // namespace oz::test
