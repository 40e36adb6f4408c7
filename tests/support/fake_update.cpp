/*
 * Answers HTTP requests on a loopback port with version documents and downloads, some right and
 * some wrong on purpose. The constructor settles the payload, its size and its hash, then the
 * routes and the port, before the server thread starts, so handlers read these without a lock.
 * Request counts change while the server runs and sit behind a mutex. Documents name their
 * downloads through the base URL, and downloads make their bytes piece by piece from the offset
 * asked for. Destruction must raise the stop flag before it stops the server, since a stalled
 * download waits for that flag.
 */
#include "tests/support/fake_update.h"

#include <httplib.h>
#include <openssl/evp.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "base/record.h"

namespace oz::test {

using namespace std::chrono_literals;

namespace {

// Both the period of the seeded block and the most that is hashed or sent in one go.
constexpr size_t PIECE = 65536;

// Bytes that repeat only after 16 MiB: a small seeded block, varied by where it falls.
const std::string& block() {
  // Built on first use, once even when several server threads ask together, and read-only after
  // that.
  static const std::string b = [] {
    std::string out(PIECE, '\0');
    uint32_t x = 20261216;
    for (auto& c : out) {
      // A xorshift step: from a nonzero seed the state never becomes zero, and the same bytes come
      // out on every run.
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      c = char(x);
    }
    return out;
  }();
  return b;
}

// Hashes the same bytes the downloads serve, a piece at a time, so a large payload is never held
// whole. With `fixed` set, `size` is not used.
std::string hex_sha256_of(uint64_t size, const std::optional<std::string>& fixed) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  if (fixed) {
    EVP_DigestUpdate(ctx, fixed->data(), fixed->size());
  } else {
    for (uint64_t at = 0; at < size; at += PIECE) {
      // The last piece may be short: a size of 300000 gives four pieces of 65536 and one of 37856.
      std::string piece = payload_bytes(at, size_t(std::min<uint64_t>(PIECE, size - at)));
      EVP_DigestUpdate(ctx, piece.data(), piece.size());
    }
  }
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  EVP_DigestFinal_ex(ctx, d, &n);
  EVP_MD_CTX_free(ctx);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < n; ++i) {
    out += hex[d[i] >> 4];
    out += hex[d[i] & 15];
  }
  return out;
}

}  // namespace

// Each byte depends on its offset alone, so pieces cut at other places still join to the same
// payload, and the hash matches however the server splits the download.
std::string payload_bytes(uint64_t offset, size_t length) {
  const std::string& b = block();
  std::string out(length, '\0');
  for (size_t i = 0; i < length; ++i) {
    uint64_t at = offset + i;
    // The block's number, cut to 8 bits, is mixed in: offset 65536 gives b[0] ^ 1, and block 256
    // gives b[0] ^ 0 again, which is where the bytes repeat.
    out[i] = char(b[at % PIECE] ^ char(at / PIECE));
  }
  return out;
}

struct FakeUpdate::Impl {
  FakeUpdate* owner = nullptr;
  httplib::Server server;
  std::thread thread;
  int port = 0;
  uint64_t size = 0;
  std::optional<std::string> fixed;
  std::string sha;
  std::atomic<bool> stopping{false};
  mutable std::mutex mu;
  std::map<std::string, int> seen;
  int total = 0;

  std::string bytes(uint64_t offset, size_t length) const {
    // substr cuts a length that runs past the end, but throws when the offset itself lies beyond
    // it; an offset equal to the size gives an empty string.
    if (fixed) return fixed->substr(size_t(offset), length);
    return payload_bytes(offset, length);
  }

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }

  // The hash and size are those of the true payload whichever download is named, so a document
  // naming /d/more, /d/half or /d/other disagrees with what arrives.
  Record good(const std::string& download) const {
    return {{"version", owner->version}, {"url", "notes.html"},   {"file", base() + download},
            {"sha256", sha},             {"size", size},          {"notes", owner->notes}};
  }

  // Serves `total` bytes of the payload (one more than it has for "more"), stopping after
  // `stop_at` (the connection drops).
  void send(httplib::Response& out, uint64_t total, uint64_t stop_at, bool other) {
    // `total` becomes the announced length; the provider is then called again with a growing
    // offset until that much is written.
    out.set_content_provider(size_t(total), "application/octet-stream",
                             [this, total, stop_at, other](size_t offset, size_t length, httplib::DataSink& sink) {
                               // Returning false before `total` bytes are out makes the server
                               // drop the connection. For /d/half that comes at size / 2.
                               if (offset >= stop_at) return false;
                               size_t n = size_t(std::min<uint64_t>({length, PIECE, stop_at - offset}));
                               // Only /d/more can pass the end, by one byte. With a size of 300000
                               // and an offset of 262144, n is 37857, so 37856 payload bytes go
                               // out followed by "!".
                               std::string piece = offset + n <= size ? bytes(offset, n) : bytes(offset, size - offset) + "!";
                               // Flipping the bits changes every byte but keeps the length, so the
                               // size still agrees and only the hash can tell.
                               if (other)
                                 for (auto& c : piece) c = char(~c);
                               (void)total;
                               return sink.write(piece.data(), piece.size());
                             });
  }

  void routes() {
    // Runs before a route is chosen, so requests that end in 404 are counted too; Unhandled lets
    // routing go on. The lock is needed because the server answers on several threads.
    server.set_pre_routing_handler([this](const httplib::Request& in, httplib::Response&) {
      std::lock_guard lock(mu);
      ++seen[in.path];
      ++total;
      return httplib::Server::HandlerResponse::Unhandled;
    });
    auto json = [](httplib::Response& out, const Record& r) { out.set_content(r.dump(), "application/json"); };
    server.Get("/v/good", [this, json](const httplib::Request&, httplib::Response& out) { json(out, good("/d/good")); });
    // The kind isn't checked here: an unknown one still gets a good document, and its download
    // then answers 404.
    server.Get(R"(/v/file/(\w+))", [this, json](const httplib::Request& in, httplib::Response& out) {
      json(out, good("/d/" + std::string(in.matches[1])));
    });
    server.Get("/v/not-json", [](const httplib::Request&, httplib::Response& out) {
      out.set_content("version 9.0.0, coming soon", "text/plain");
    });
    server.Get("/v/html", [](const httplib::Request&, httplib::Response& out) {
      out.set_content("<!doctype html><html><body><h1>Downloads</h1></body></html>", "text/html");
    });
    server.Get("/v/big", [this, json](const httplib::Request&, httplib::Response& out) {
      Record r = good("/d/good");
      // The notes alone take 71680 bytes, so the document is larger than that.
      r["notes"] = std::string(70 * 1024, 'n');
      json(out, r);
    });
    server.Get("/v/array", [json](const httplib::Request&, httplib::Response& out) { json(out, Record::array({1, 2})); });
    // The plain keys announce an old version and another page, and the whole good document stands
    // under mac_ names, so a reader that takes the wrong set of keys shows it by its answer.
    server.Get("/v/mac", [this, json](const httplib::Request&, httplib::Response& out) {
      Record r = {{"version", "0.0.1"}, {"url", "windows.html"}};
      Record plain = good("/d/good");
      for (const auto& [key, value] : plain.items()) r["mac_" + key] = value;
      json(out, r);
    });
    server.Get("/v/mac-no-url", [this, json](const httplib::Request&, httplib::Response& out) {
      Record r = {{"version", owner->version}, {"url", "windows.html"}, {"mac_version", owner->version}};
      json(out, r);
    });
    server.Get("/d/good", [this](const httplib::Request&, httplib::Response& out) { send(out, size, size, false); });
    server.Get("/d/more", [this](const httplib::Request&, httplib::Response& out) { send(out, size + 1, size + 1, false); });
    server.Get("/d/half", [this](const httplib::Request&, httplib::Response& out) { send(out, size, size / 2, false); });
    server.Get("/d/other", [this](const httplib::Request&, httplib::Response& out) { send(out, size, size, true); });
    server.Get("/d/stall", [this](const httplib::Request&, httplib::Response& out) {
      out.set_content_provider(size_t(size), "application/octet-stream",
                               [this](size_t offset, size_t, httplib::DataSink& sink) {
                                 // The first call sends up to 1000 bytes. The next one keeps its
                                 // server thread here, sending nothing, until the destructor sets
                                 // `stopping`.
                                 if (offset > 0) {
                                   while (!stopping) std::this_thread::sleep_for(10ms);
                                   return false;
                                 }
                                 std::string piece = bytes(0, 1000);
                                 return sink.write(piece.data(), piece.size());
                               });
    });
    server.Get("/d/redirect", [this](const httplib::Request&, httplib::Response& out) {
      out.status = 302;
      out.set_header("Location", base() + "/d/good");
    });
  }
};

FakeUpdate::FakeUpdate(uint64_t payload_size, std::optional<std::string> payload) : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  m.owner = this;
  m.fixed = std::move(payload);
  // A given payload decides the size, and `payload_size` is then ignored.
  m.size = m.fixed ? m.fixed->size() : payload_size;
  m.sha = hex_sha256_of(m.size, m.fixed);
  m.routes();
  // Binding here, before the thread starts, lets the system pick a free port and makes it known
  // before any handler or url() needs it.
  m.port = m.server.bind_to_any_port("127.0.0.1");
  if (m.port <= 0) throw std::runtime_error("the fake update service can't listen");
  // Listening blocks, so it has a thread of its own; the wait below keeps the constructor from
  // returning before the server runs.
  m.thread = std::thread([this] { impl_->server.listen_after_bind(); });
  while (!m.server.is_running()) std::this_thread::sleep_for(1ms);
}

FakeUpdate::~FakeUpdate() {
  // Must come before stop(): a handler in /d/stall ends only on this flag, and the join below
  // would otherwise wait for it without end.
  impl_->stopping = true;
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string FakeUpdate::url(const std::string& path) const { return impl_->base() + path; }
std::string FakeUpdate::sha256() const { return impl_->sha; }
uint64_t FakeUpdate::size() const { return impl_->size; }

int FakeUpdate::requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->total;
}

int FakeUpdate::requests(const std::string& path) const {
  std::lock_guard lock(impl_->mu);
  // A lookup with find leaves the map as it was, so asking about a path that had no request
  // answers 0 without adding it.
  auto found = impl_->seen.find(path);
  return found == impl_->seen.end() ? 0 : found->second;
}

}  // namespace oz::test
