// A fake of the AI services and the relay on a loopback address, for the tests of every AI
// feature: OpenAI-compatible and Anthropic streams, model lists, each dialect's error bodies,
// slow, split, stalled, dropped and silent answers, the relay's configuration and quick decisions. It records
// every request. Scripted replies (push) are used first, in order; then the default answers.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace oz::test::fake_ai {

using Json = nlohmann::ordered_json;

enum class Route { chat, models, messages, anthropic_models, relay_config, decisions };

struct Request {
  std::string method, path, query;
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;
  Json json;  // the parsed body, or null
  int seq = 0;
  std::string header(const std::string& name) const;
};

struct Reply {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;                 // raw bytes (may be invalid UTF-8 on purpose)
  std::vector<std::string> events;  // non-empty: streamed as server-sent events, each as given
  int silent_ms = 0;                // nothing at all (not even headers) for this long
  int delay_ms = 0;                 // before each event
  int split = 0;                    // > 0: events written in pieces of this many bytes
  bool crlf = false;                // "\r\n" line ends
  int drop_after = -1;              // close the connection after this many events
  int stall_after = -1;             // send nothing more (connection open) after this many events
  int hold_after = -1;              // after this many events, wait for `release()` before the rest
  std::vector<std::string> comments;  // lines sent before each event (": keep-alive")
  std::string keep_alive;   // while stalled, sent every keep_alive_ms (": keep-alive", a ping event)
  int keep_alive_ms = 100;
  bool stamp = false;  // "{now}" in an event becomes the steady clock's count when it is sent
};

// A reply made from the request, or none to leave it to the default answers.
using Responder = std::function<std::optional<Reply>(Route, const Request&)>;

class Server {
 public:
  explicit Server(const std::string& host = "127.0.0.2");
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  std::string url() const;  // "http://127.0.0.2:PORT"
  int port() const;

  void push(Route route, Reply reply);
  // Answers what the scripted replies leave, before the default answers; called on the
  // server's threads, several at once.
  void respond(Responder responder);
  std::vector<Request> requests(Route route) const;
  std::vector<Request> all_requests() const;
  void clear();
  // Lets held replies go on with their remaining events.
  void release();

  // Secrets accepted in "Authorization: Bearer" or "x-api-key"; none set accepts any.
  void accept(const std::string& secret);
  // The relay: its person's code, configuration (null: 404, an older relay) and the model it
  // answers with now (requests for another get 409).
  void set_relay(const std::string& code, const Json& config);
  void set_relay_model(const std::string& model);
  // The quick-decisions route's "answers" (question id to answer) when nothing is scripted; the
  // relay's code (else the accepted secrets) must come as the Bearer token.
  void set_decisions(const Json& answers);
  // Every request from now on also appended to the file as one JSON line {path, headers, body}.
  void record_to(const std::string& file);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Streams in each dialect.
std::vector<std::string> openai_events(const std::vector<std::string>& pieces,
                                       const std::optional<std::string>& finish = "stop",
                                       const Json& usage = nullptr, bool done = true,
                                       const std::vector<std::string>& reasoning = {});
std::vector<std::string> anthropic_events(const std::vector<std::string>& pieces,
                                          const std::string& stop_reason = "end_turn", int out_tokens = 7,
                                          int cache_read = 0);
std::string sse(const Json& data, const std::string& event = "");

// Error bodies in each dialect.
std::string openai_error(const std::string& message, const std::string& type = "invalid_request_error");
std::string anthropic_error(const std::string& type, const std::string& message);

// Readers of a recorded chat or messages request.
// The document block's pages (numbered from 1) with their text, from either dialect's system text.
std::map<int, std::string> block_pages(const Request& r);
// The pictures sent with the request.
int pictures(const Request& r);
// The answer shape sent (Anthropic's output format, OpenAI's response format), or null.
Json format_sent(const Request& r);
// The last user message's text.
std::string prompt(const Request& r);

// A streamed answer with `text` in the route's dialect, stopped at the token cap when `cut`.
Reply text_reply(Route route, const std::string& text, bool cut = false);
// Answers each request with `answer(request)`, cut at the cap when its block holds more than
// `k` pages.
Responder cut_past(int k, std::function<std::string(const Request&)> answer);

// Answers translation requests by the page in their document part (numbered from 1), scripted
// per page in whatever order the workers send: {"3": {"pieces": [...], "finish": "length",
// "busy": 2 (that many 429s first), "cut_off": true (closed after the pieces, no end), "delay_ms": 300 (before each piece), "hold": true (after
// the first piece until release())}}. A part holding several pages is the notes request, scripted
// under "notes". Unscripted pages answer "Page N translated.", unscripted notes "Keep names.".
Responder translate_pages(const Json& script);

// A loopback address where nothing listens.
std::string refused_url();

}  // namespace oz::test::fake_ai
