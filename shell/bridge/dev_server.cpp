/*
 * Serves the page's files and its calls over HTTP on the loopback address. A served file sets a
 * cookie with this server's random token, and a POST under /api/ must bring that token back before
 * the bridge runs the call it names. Checks on the head come before the body is read, and a
 * refused request with an unread body closes its connection. bind must come before listen, because
 * the Host and Origin checks compare against the bound port.
 */
#include "shell/bridge/dev_server.h"

#include <httplib.h>
#include <openssl/rand.h>

#include <map>
#include <memory>

#include "shell/bridge/bridge.h"
#include "shell/bridge/call_body.h"
#include "shell/bridge/http_stream.h"
#include "base/files.h"
#include "base/log.h"
#include "base/record.h"
#include "base/safe.h"
#include "base/request.h"

namespace oz {

namespace fs = std::filesystem;

namespace {

constexpr const char* TOKEN_COOKIE = "oz_dev";

std::string random_token() {
  unsigned char bytes[24];
  // RAND_bytes answers 1 on success. On failure the constructor throws, so no server runs with a
  // predictable token. The 24 bytes become 48 hex digits, two for each byte: 0x3f gives "3f".
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes");
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out.push_back(hex[b >> 4]);
    out.push_back(hex[b & 15]);
  }
  return out;
}

std::string content_type(const fs::path& file) {
  static const std::map<std::string, std::string> types = {
      {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
      {".json", "application/json"}, {".svg", "image/svg+xml"}, {".png", "image/png"},
      {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"}, {".gif", "image/gif"}, {".ico", "image/x-icon"},
      {".woff2", "font/woff2"}, {".woff", "font/woff"}, {".ttf", "font/ttf"}, {".pdf", "application/pdf"},
      {".txt", "text/plain; charset=utf-8"}, {".webp", "image/webp"}};
  auto it = types.find(file.extension().string());
  // The extension is matched exactly as written, and one that isn't listed is sent as plain bytes.
  return it == types.end() ? "application/octet-stream" : it->second;
}

// The file under `root` that a request path names, or none when it would leave `root`.
// The body as it is: cpp-httplib compresses a plain body for a browser that accepts it
// (Brotli at its slowest), which on the loopback takes far longer than sending it; a body
// given with its length is sent uncompressed.
void set_plain_content(httplib::Response& res, std::string body, const std::string& type) {
  if (body.empty()) return res.set_content(body, type.c_str());
  // The provider is called after the handler has returned, so the lambda shares ownership of the
  // body to keep it alive until it is sent.
  auto shared = std::make_shared<const std::string>(std::move(body));
  res.set_content_provider(shared->size(), type.c_str(), [shared](size_t offset, size_t length, httplib::DataSink& sink) {
    return sink.write(shared->data() + offset, length);
  });
}

std::optional<fs::path> file_inside(const fs::path& root, const std::string& request_path) {
  // System calls end a path at a NUL, so the file opened could differ from the path checked here.
  if (request_path.find('\0') != std::string::npos) return std::nullopt;
  fs::path relative = fs::path(request_path).relative_path();
  // A request for "/" has nothing left once its root is stripped.
  if (relative.empty()) relative = "index.html";
  for (const auto& part : relative)
    if (part == "..") return std::nullopt;
  std::error_code ec;
  fs::path base = fs::canonical(root, ec);
  if (ec) return std::nullopt;
  // canonical resolves links and fails when the file doesn't exist, so a missing file also ends
  // here as none.
  fs::path file = fs::canonical(base / relative, ec);
  if (ec) return std::nullopt;
  // Compares whole path components, not characters: for the folder /a/ui, the file /a/ui2/x
  // differs at "ui2", although the text "/a/ui" is a prefix of it.
  auto [end, _] = std::mismatch(base.begin(), base.end(), file.begin(), file.end());
  if (end != base.end()) return std::nullopt;  // a link that leads out of the folder
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  return file;
}

// Finds one cookie in a Cookie header: from "a=1; oz_dev=ab" it cuts " oz_dev=ab", drops the
// leading space and returns "ab". The first match wins. A missing cookie gives "", which
// same_secret refuses because its length differs from the token's.
std::string cookie_value(const std::string& header, const std::string& name) {
  size_t at = 0;
  while (at < header.size()) {
    size_t end = header.find(';', at);
    if (end == std::string::npos) end = header.size();
    std::string pair = header.substr(at, end - at);
    size_t start = pair.find_first_not_of(' ');
    if (start != std::string::npos) pair = pair.substr(start);
    if (pair.rfind(name + "=", 0) == 0) return pair.substr(name.size() + 1);
    at = end + 1;
  }
  return "";
}

// Equal-time comparison, so the token can't be guessed a byte at a time.
bool same_secret(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // Differences are gathered with OR and the loop has no early exit, so its length doesn't depend
  // on where the first difference lies.
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

struct DevServer::Impl {
  Bridge& bridge;
  fs::path ui_dir;
  RoomServer server;
  // Stays -1 until bind succeeds; own_host and own_origin build their expected addresses from it.
  int port = -1;

  Impl(Bridge& b, fs::path ui, RoomLimits limits) : bridge(b), ui_dir(std::move(ui)), server(limits) {}

  // Host must match exactly, port included. A page opened under another name that happens to
  // resolve to this machine sends that name here and is refused.
  bool own_host(const httplib::Request& req) const {
    std::string host = req.get_header_value("Host");
    std::string p = std::to_string(port);
    return host == "127.0.0.1:" + p || host == "localhost:" + p;
  }

  bool own_origin(const httplib::Request& req) const {
    if (!req.has_header("Origin")) return true;  // not sent by a browser page
    std::string origin = req.get_header_value("Origin");
    std::string p = std::to_string(port);
    return origin == "http://127.0.0.1:" + p || origin == "http://localhost:" + p;
  }

  // The answer a call's head already earns (403, 404, 411, 413), or 200 to read its body.
  int head_refusal(const httplib::Request& req, const std::string& token) const {
    // These checks come before the name lookup, so a caller without the token gets 403 whether or
    // not the call exists.
    if (!own_host(req) || !own_origin(req) || !same_secret(cookie_value(req.get_header_value("Cookie"), TOKEN_COOKIE), token))
      return 403;
    const std::string prefix = "/api/";
    if (req.path.rfind(prefix, 0) != 0) return 404;
    std::string name = call_name(req);
    // has_call also accepts tab_call, which is never in the call table itself.
    if (name.empty() || name[0] == '_' || !bridge.has_call(name)) return 404;
    return body_refusal(req, kMaxCallBody);
  }

  static std::string call_name(const httplib::Request& req) { return req.path.substr(req.path.rfind('/') + 1); }

  void serve_file(const httplib::Request& req, httplib::Response& res, const std::string& token) const {
    if (!own_host(req)) {
      res.status = 403;
      return;
    }
    auto file = file_inside(ui_dir, req.path);
    if (!file) {
      res.status = 404;
      return;
    }
    try {
      set_plain_content(res, read_file(*file), content_type(*file));
    } catch (const std::exception&) {
      res.status = 404;
      return;
    }
    // HttpOnly keeps the token from page scripts, while the browser still attaches it to their
    // calls. SameSite=Strict keeps it off requests started by other sites.
    res.set_header("Set-Cookie", std::string(TOKEN_COOKIE) + "=" + token + "; Path=/; HttpOnly; SameSite=Strict");
    // Without a stored copy the browser fetches files again on each load, so it sees changed files
    // and receives the token of the server now running.
    res.set_header("Cache-Control", "no-store");
  }

  void answer_call(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader,
                   const std::string& token) {
    res.status = head_refusal(req, token);
    if (res.status != 200) {
      // On a connection kept open, the unread body bytes would be taken for the start of the next
      // request.
      if (declares_body(req)) close_after_answer();  // its body is never read
      return;
    }
    CallBody body = read_call_body(req, reader, kMaxCallBody);
    if (body.status != 200) {
      res.status = body.status;
      // Reading stopped partway, so the rest of the body may still be on the connection.
      close_after_answer();
      return;
    }
    Record args;
    try {
      args = parse_request(body.text.empty() ? std::string("[]") : body.text);
    } catch (const std::exception&) {
      // 400 is for text that can't be parsed. A call that throws still answers 200 with an error
      // record, because Bridge::run catches the exception.
      res.status = 400;
      set_plain_content(res, dump_record(Record{{"error", SOMETHING_WRONG}}), "application/json");
      return;
    }
    auto record = bridge.call_by_name(call_name(req), args);
    set_plain_content(res, dump_record(record ? *record : Record{{"error", SOMETHING_WRONG}}), "application/json");
  }
};

DevServer::DevServer(Bridge& bridge, fs::path ui_dir, RoomLimits limits)
    : impl_(std::make_unique<Impl>(bridge, std::move(ui_dir), limits)), token_(random_token()) {
  auto& server = impl_->server;
  // Only the page's two methods; anything else is refused before a body is read.
  server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    bool known = req.method == "GET" || req.method == "HEAD" || req.method == "POST";
    if (!known) res.status = 404;
    // GET and HEAD handlers don't read a body, so a connection that announces one can't be reused.
    if ((!known || req.method != "POST") && declares_body(req)) close_after_answer();
    return known ? httplib::Server::HandlerResponse::Unhandled : httplib::Server::HandlerResponse::Handled;
  });
  // cpp-httplib routes HEAD requests to the GET handlers as well.
  server.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) { impl_->serve_file(req, res, token_); });
  server.Post(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
    impl_->answer_call(req, res, reader, token_);
  });
  // A client that waits to be asked for the body is asked only for one that will be read.
  server.set_expect_100_continue_handler([this](const httplib::Request& req, httplib::Response& res) {
    // Uses the same head check as answer_call, so a client isn't told to send a body that would
    // then be refused.
    int refusal = req.method == "POST" ? impl_->head_refusal(req, token_) : 200;
    if (refusal == 200) return 100;
    res.status = refusal;
    close_after_answer();
    return refusal;
  });
  server.set_post_routing_handler([](const httplib::Request&, httplib::Response& res) { mark_closing(res); });
}

DevServer::~DevServer() {
  // Stops the server while the Impl and the token its handlers use still stand.
  if (impl_) impl_->server.stop_all();
}

int DevServer::bind(int port) {
  auto& server = impl_->server;
  // Port 0 asks the system for a free port, and the number it picks is stored and returned. A
  // failure leaves -1.
  impl_->port = port == 0 ? server.bind_to_any_port("127.0.0.1") : (server.bind_to_port("127.0.0.1", port) ? port : -1);
  server.widen_backlog();
  return impl_->port;
}

void DevServer::listen() {
  impl_->server.listen_after_bind();
  // Runs on the listening thread once listening has ended, for instance after stop(), which itself
  // asks for no more than the stop.
  impl_->server.stop_all();
}

void DevServer::stop() {
  if (impl_) impl_->server.stop();
}

// Needs the port that bind returned: the 0 that asks for a free port would give an address that
// doesn't work.
std::string dev_banner(const std::string& product, int port) {
  return product + " dev server on http://127.0.0.1:" + std::to_string(port) + "/index.html  (Ctrl+C to stop)";
}

}  // namespace oz
