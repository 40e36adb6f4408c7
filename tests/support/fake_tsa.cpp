/*
 * Runs a local RFC 3161 time-stamp service over HTTP, with openssl's command line making the
 * certificates and replies. Construction writes keys, certificates and a config into the given
 * folder, then starts an httplib server on its own thread. A POST to /tsr is counted, then
 * answered by mode: an error or garbage at once, otherwise through reply_to(), which turns the
 * query into a reply by way of files in that folder. Those files are shared by all requests, so
 * reply_to() handles one at a time. Destruction stops the server and joins its thread.
 */
#include "tests/support/fake_tsa.h"

#include <httplib.h>
#include <openssl/ts.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "tests/support/fixture_cache.h"
#include "tests/support/quiet_shell.h"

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

// An RSA key made once per machine: making keys is most of a fake service's start.
fs::path cached_key(const std::string& role) {
  return cached_fixture("openssl", "fake time-stamp service key\n" + role, ".key", [](const fs::path& work) {
    fs::path key = work / "made.key";
    sh("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " + q(key));
    // Success is judged by the key file being there; an empty path reports that openssl made none.
    return fs::exists(key) ? key : fs::path();
  });
}

// A CA and a TSA certificate with the critical time-stamping purpose, and the reply config.
void make_tsa(const fs::path& d, const TsaFields& fields) {
  // The temporary stream closes at the end of the statement, so the file is complete before
  // openssl reads it.
  std::ofstream(d / "ext.cnf") << "[tsa]\nextendedKeyUsage=critical,timeStamping\nbasicConstraints=CA:FALSE\n";
  fs::copy_file(cached_key("root"), d / "ca.key", fs::copy_options::overwrite_existing);
  fs::copy_file(cached_key("service"), d / "tsa.key", fs::copy_options::overwrite_existing);
  sh("openssl req -x509 -key " + q(d / "ca.key") + " -subj /CN=TestTsaRoot -days 30 -out " + q(d / "ca.pem"));
  sh("openssl req -new -key " + q(d / "tsa.key") + " -subj /CN=TestTsa -out " + q(d / "tsa.csr"));
  // The purpose comes from ext.cnf at signing, since the request made above carries no extensions.
  // ca.pem must exist by now.
  sh("openssl x509 -req -in " + q(d / "tsa.csr") + " -CA " + q(d / "ca.pem") + " -CAkey " + q(d / "ca.key") +
     " -CAcreateserial -days 30 -extfile " + q(d / "ext.cnf") + " -extensions tsa -out " + q(d / "tsa.pem"));
  std::ofstream(d / "serial") << "01\n";
  // Each optional line puts one more field in the tokens; the accuracy line, for example, claims 1
  // s + 500 ms = 1.5 s. A query hashed with anything but SHA-256 is refused, as digests lists no
  // other.
  std::ofstream(d / "tsa.cnf") << "[tsa]\ndefault_tsa=tsa1\n[tsa1]\nserial=" << (d / "serial").string()
                               << "\nsigner_cert=" << (d / "tsa.pem").string() << "\nsigner_key=" << (d / "tsa.key").string()
                               << "\ncerts=" << (d / "ca.pem").string()
                               << "\nsigner_digest=sha256\ndefault_policy=1.2.3.4.1\ndigests=sha256\ness_cert_id_alg=sha256\n"
                               << (fields.accuracy ? "accuracy=secs:1,millisecs:500\n" : "")
                               << (fields.tsa_name ? "tsa_name=yes\n" : "") << (fields.ordering ? "ordering=yes\n" : "");
}

// The token of `reply` signed again by the TSA (openssl cms, CAdES) over its TSTInfo with
// one more extension: what `openssl ts -reply` can't add itself.
std::string with_extension(const std::string& reply, const fs::path& d) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(reply.data());
  TS_RESP* resp = d2i_TS_RESP(nullptr, &p, static_cast<long>(reply.size()));
  if (!resp) return reply;
  // A copy, because the response owns its own TSTInfo and frees it when the new one is set below.
  TS_TST_INFO* info = TS_TST_INFO_dup(TS_RESP_get_tst_info(resp));
  ASN1_OCTET_STRING* value = ASN1_OCTET_STRING_new();
  // The length is given outright: the second byte is zero, so counting up to a terminator would
  // stop after one.
  ASN1_OCTET_STRING_set(value, reinterpret_cast<const unsigned char*>("\x05\x00"), 2);
  ASN1_OBJECT* ours = OBJ_txt2obj("1.3.6.1.4.1.55555.1", 1);
  X509_EXTENSION* ext = X509_EXTENSION_create_by_OBJ(nullptr, ours, 0, value);  // takes a copy
  ASN1_OBJECT_free(ours);
  TS_TST_INFO_add_ext(info, ext, -1);
  unsigned char* der = nullptr;
  int n = i2d_TS_TST_INFO(info, &der);
  std::ofstream(d / "tst.der", std::ios::binary).write(reinterpret_cast<char*>(der), n);
  OPENSSL_free(der);
  X509_EXTENSION_free(ext);
  ASN1_OCTET_STRING_free(value);
  // -nodetach keeps the TSTInfo inside the token, -binary keeps its bytes unaltered, and the
  // content type given is the one for a TSTInfo.
  sh("openssl cms -sign -binary -nodetach -cades -nosmimecap -md sha256 -econtent_type 1.2.840.113549.1.9.16.1.4 -in " +
     q(d / "tst.der") + " -signer " + q(d / "tsa.pem") + " -inkey " + q(d / "tsa.key") + " -certfile " + q(d / "ca.pem") +
     " -outform DER -out " + q(d / "token.der"));
  std::string token = slurp(d / "token.der");
  p = reinterpret_cast<const unsigned char*>(token.data());
  PKCS7* signed_again = d2i_PKCS7(nullptr, &p, static_cast<long>(token.size()));
  std::string out = reply;
  if (signed_again) {
    // The response takes over both signed_again and info here, so only the other branch frees
    // them.
    TS_RESP_set_tst_info(resp, signed_again, info);
    // i2d allocates a buffer only when given null; the old pointer has already been freed.
    der = nullptr;
    n = i2d_TS_RESP(resp, &der);
    out.assign(reinterpret_cast<char*>(der), n);
    OPENSSL_free(der);
  } else {
    PKCS7_free(signed_again);
    TS_TST_INFO_free(info);
  }
  TS_RESP_free(resp);
  return out;
}

}  // namespace

struct FakeTsa::Impl {
  fs::path dir;
  TsaMode mode;
  TsaFields fields;
  httplib::Server http;
  std::thread thread;
  int port = 0;
  std::mutex mu;
  std::string last_reply;
  std::atomic<int> seen{0};
  std::atomic<bool> stopping{false};

  std::string reply_to(const std::string& query) {
    // Held to the end because the query, reply, serial and token files have fixed names; two
    // requests at once would mix their contents.
    std::lock_guard guard(mu);
    std::ofstream(dir / "q.tsq", std::ios::binary) << query;
    // If openssl then fails, slurp() finds no file and the reply is empty, instead of the previous
    // request's.
    fs::remove(dir / "r.tsr");
    sh("openssl ts -reply -config " + q(dir / "tsa.cnf") + " -queryfile " + q(dir / "q.tsq") + " -out " + q(dir / "r.tsr"));
    std::string reply = slurp(dir / "r.tsr");
    if (fields.extensions) reply = with_extension(reply, dir);
    // Done last, since with_extension() puts in a freshly signed token and would undo it. Flipping
    // one bit leaves the length as it was.
    if (mode == TsaMode::forged && !reply.empty()) reply.back() ^= 0x01;  // the last byte of the token's signature
    return reply;
  }
};

FakeTsa::FakeTsa(const fs::path& folder, TsaMode mode, TsaFields fields) : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  m.dir = folder;
  m.mode = mode;
  m.fields = fields;
  fs::create_directories(folder);
  make_tsa(folder, fields);
  m.http.Post("/tsr", [this](const httplib::Request& in, httplib::Response& out) {
    Impl& s = *impl_;
    // Counted before the mode is looked at, so requests that get an error or stall count too.
    ++s.seen;
    switch (s.mode) {
      case TsaMode::server_error:
        out.status = 500;
        return;
      case TsaMode::garbage:
        out.set_content("this is not a time stamp", "application/timestamp-reply");
        return;
      case TsaMode::stall:
        // Waits in 100 ms naps, ten per second of stall_seconds, so that shutdown can cut it
        // short; afterwards the request gets a normal reply.
        for (int i = 0; i < stall_seconds * 10 && !s.stopping; ++i) std::this_thread::sleep_for(100ms);
        break;
      case TsaMode::replayed: {
        std::string reply = s.reply_to(in.body);
        // Each answer is one request behind: the first query gets its own reply A, the second gets
        // A again, the third gets the second's B.
        std::string earlier = s.last_reply.empty() ? reply : s.last_reply;
        s.last_reply = reply;
        out.set_content(earlier, "application/timestamp-reply");
        return;
      }
      case TsaMode::good:
      case TsaMode::forged:
        break;
    }
    out.set_content(s.reply_to(in.body), "application/timestamp-reply");
  });
  // Any free port is taken, and it is known before the thread starts, so url() is right once the
  // constructor returns.
  m.port = m.http.bind_to_any_port("127.0.0.1");
  if (m.port <= 0) throw std::runtime_error("the fake time-stamp server can't listen");
  m.thread = std::thread([this] { impl_->http.listen_after_bind(); });
  while (!m.http.is_running()) std::this_thread::sleep_for(1ms);
}

FakeTsa::~FakeTsa() {
  // Set before stop(), so a stalled handler leaves its loop within about 100 ms instead of holding
  // up the join.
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
  // The zeroed port asks the system to choose a free one; getsockname() then writes the choice
  // back into addr.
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
