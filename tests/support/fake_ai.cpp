/*
 * An HTTP server that stands in for AI services and a relay, running on a background thread. A
 * request is given a route by its path, recorded, and answered from the first source that has
 * something: the scripted replies, then the responder, then a built-in answer. Plain replies go
 * out whole; those with events are streamed with the delays, stalls and breaks the reply asks for.
 * The settings and records shared with the test's thread are guarded by `mu`, which is not
 * recursive, so it must be free when a helper that locks it is called. The free functions build
 * event streams and take sent requests apart.
 */
#include "tests/support/fake_ai.h"
#include "base/text.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

namespace oz::test::fake_ai {

namespace {

using namespace std::chrono_literals;

bool ends_with(const std::string& s, const std::string& tail) {
  // The length is compared first, because the subtraction would wrap around for a string shorter
  // than the tail.
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Later user messages overwrite earlier ones, so the last one wins. Content given as a list of
// blocks is skipped, and a body of another shape gives an empty text.
std::string last_user_text(const Json& body) {
  std::string text;
  if (body.is_object() && body.contains("messages") && body["messages"].is_array())
    for (const Json& m : body["messages"])
      if (m.is_object() && m.value("role", "") == "user" && m.contains("content") && m["content"].is_string())
        text = m["content"].get<std::string>();
  return text;
}

std::vector<std::string> answer_pieces(const Json& body) {
  std::string question = last_user_text(body);
  // The answer is split in two so that a client has to join the pieces to get the word.
  if (question == "Reply with just the word OK.") return {"O", "K"};
  return {"You asked: ", question};
}

}  // namespace

// The lookup lowers the name because answer() stores the header names in lower case. A missing
// header and an empty one both give "".
std::string Request::header(const std::string& name) const {
  auto found = headers.find(ascii_lower(name));
  return found == headers.end() ? "" : found->second;
}

struct Server::Impl {
  httplib::Server http;
  std::thread thread;
  std::string host;
  int port = 0;
  // Atomic because the waiting loops read it without the lock.
  std::atomic<bool> stopping{false};
  mutable std::mutex mu;
  std::condition_variable released_cv;
  bool released = false;
  std::map<Route, std::deque<Reply>> scripted;
  Responder responder;
  std::vector<std::pair<Route, Request>> seen;
  std::vector<std::string> secrets;
  std::string relay_code;
  Json relay_config = Json::object();
  std::string relay_model;
  Json decisions = Json::object();
  std::string record_file;
  int seq = 0;

  // Without any registered secret everything is let in. Otherwise one of them must arrive as a
  // bearer token or in x-api-key, so the same list serves both styles of service.
  bool authorised(const Request& r) {
    std::lock_guard guard(mu);
    if (secrets.empty()) return true;
    std::string bearer = r.header("authorization");
    std::string key = r.header("x-api-key");
    for (const auto& s : secrets)
      if (bearer == "Bearer " + s || key == s) return true;
    return false;
  }

  // Sleeps in 5 ms steps, so that a reply with a long delay does not hold up the server's
  // destructor.
  void sleep_unless_stopping(int ms) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!stopping && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
  }

  // Wakes every 10 ms because the destructor sets `stopping` without notifying this condition
  // variable.
  void wait_for_release() {
    std::unique_lock guard(mu);
    while (!released && !stopping) released_cv.wait_for(guard, 10ms);
  }

  // A scripted reply is used up by the first request on its route and is returned before any check
  // of the key. An empty queue falls through to the responder, and a responder that answers
  // nullopt falls through to the built-in reply.
  Reply next(Route route, const Request& r) {
    {
      std::lock_guard guard(mu);
      auto& queue = scripted[route];
      if (!queue.empty()) {
        Reply reply = std::move(queue.front());
        queue.pop_front();
        return reply;
      }
    }
    Responder respond;
    {
      // The responder is copied under the lock and called without it, so it may take its time or
      // call methods of the server that lock `mu` themselves.
      std::lock_guard guard(mu);
      respond = responder;
    }
    if (respond) {
      if (std::optional<Reply> refused = refusal(route, r)) return *refused;
      if (std::optional<Reply> reply = respond(route, r)) return std::move(*reply);
    }
    return default_reply(route, r);
  }

  // The key refused, or the relay answering with another model; none otherwise.
  std::optional<Reply> refusal(Route route, const Request& r) {
    Reply reply;
    // The two kinds of service wrap their errors differently, so the route decides the shape of
    // the 401 body.
    bool anthropic = route == Route::messages || route == Route::anthropic_models;
    if (!authorised(r)) {
      reply.status = 401;
      reply.body = anthropic ? anthropic_error("authentication_error", "invalid x-api-key")
                             : openai_error("Incorrect API key provided", "invalid_api_key");
      return reply;
    }
    std::string model = r.json.is_object() ? r.json.value("model", "") : "";
    std::string current;
    {
      std::lock_guard guard(mu);
      current = relay_model;
    }
    // An empty relay model turns this check off. It applies to the two answering routes alone;
    // listing models or fetching the configuration carries no model to compare.
    if ((route == Route::chat || route == Route::messages) && !current.empty() && model != current) {
      reply.status = 409;
      reply.body = R"({"error":{"message":"The relay now answers with another model - try again."}})";
      return reply;
    }
    return std::nullopt;
  }

  Reply default_reply(Route route, const Request& r) {
    // Checked here as well because next() runs its own check only when a responder is set.
    if (std::optional<Reply> refused = refusal(route, r)) return *refused;
    Reply reply;
    switch (route) {
      case Route::chat:
        reply.content_type = "text/event-stream";
        reply.events = openai_events(answer_pieces(r.json), "stop", {{"completion_tokens", 2}});
        break;
      case Route::messages:
        reply.content_type = "text/event-stream";
        reply.events = anthropic_events(answer_pieces(r.json));
        break;
      case Route::models:
        // The ids come unsorted and with a repeat, so a client that wants a tidy list has to sort
        // it and drop the duplicate.
        reply.body = R"({"object":"list","data":[{"id":"model-b"},{"id":"model-a"},{"id":"model-b"}]})";
        break;
      case Route::anthropic_models:
        // Two pages of one list: the first says has_more and gives its last id, and a request with
        // that id as after_id gets the second page, which ends the list.
        if (r.query.find("after_id=claude-sonnet-5-5") != std::string::npos)
          reply.body = R"({"data":[{"type":"model","id":"claude-haiku-5-5"}],"has_more":false,"last_id":"claude-haiku-5-5"})";
        else
          reply.body = R"({"data":[{"type":"model","id":"claude-sonnet-5-5"}],"has_more":true,"last_id":"claude-sonnet-5-5"})";
        break;
      case Route::decisions: {
        // Locked only now, since refusal() above takes the same mutex and would deadlock if it
        // were already held.
        std::lock_guard guard(mu);
        // Reached only when authorised() let it through; on the relay the code must match too.
        if (!relay_code.empty() && r.header("authorization") != "Bearer " + relay_code) {
          reply.status = 401;
          reply.body = R"({"error":{"message":"That code isn't known here."}})";
        } else {
          reply.body = Json{{"answers", decisions}}.dump();
        }
        break;
      }
      case Route::relay_config: {
        std::lock_guard guard(mu);
        // The code is compared directly here, besides the general check. A null configuration
        // answers 404, but only after the code has matched.
        if (r.header("authorization") != "Bearer " + relay_code) {
          reply.status = 401;
          reply.body = R"({"error":{"message":"That code isn't known here."}})";
        } else if (relay_config.is_null()) {
          reply.status = 404;
          reply.body = R"({"error":"not found"})";
        } else {
          reply.body = relay_config.dump();
        }
        break;
      }
    }
    return reply;
  }

  void answer(Route route, const httplib::Request& in, httplib::Response& out) {
    Request r;
    r.method = in.method;
    r.path = in.path;
    std::string target = in.target;
    size_t q = target.find('?');
    r.query = q == std::string::npos ? "" : target.substr(q + 1);
    // Names are lowered for header(). Where a header is repeated, the value seen last remains.
    for (const auto& [k, v] : in.headers) r.headers[ascii_lower(k)] = v;
    r.body = in.body;
    // Parsing without exceptions: a body that is not JSON becomes a null `json`, which the helpers
    // test for with is_object(), while `body` keeps the raw text.
    r.json = Json::parse(in.body, nullptr, false);
    if (r.json.is_discarded()) r.json = nullptr;
    {
      std::lock_guard guard(mu);
      r.seq = ++seq;
      // Recorded before the reply is chosen or delayed, so a test can see a request that is still
      // waiting for its answer. `seq` counts over all routes and gives their order of arrival.
      seen.emplace_back(route, r);
      if (!record_file.empty()) {
        // Appends one JSON object per line. The replace handler swaps invalid UTF-8 for a
        // substitute character, where the default would throw.
        std::ofstream out(record_file, std::ios::app);
        out << Json{{"path", r.path}, {"headers", r.headers}, {"body", r.body}}.dump(-1, ' ', false, Json::error_handler_t::replace)
            << "\n";
      }
    }
    Reply reply = next(route, r);
    // The silence comes before the status and headers, so the client sees nothing at all during
    // it.
    sleep_unless_stopping(reply.silent_ms);
    out.status = reply.status;
    if (reply.events.empty()) {
      out.set_content(reply.body, reply.content_type.c_str());
      return;
    }
    // The provider below runs after answer() has returned, so the reply must live in shared
    // ownership and not on this stack frame.
    auto shared = std::make_shared<Reply>(std::move(reply));
    out.set_chunked_content_provider(shared->content_type.c_str(), [this, shared](size_t, httplib::DataSink& sink) {
      const Reply& rep = *shared;
      for (size_t i = 0; i < rep.events.size(); ++i) {
        // Exactly `drop_after` events go out before the connection breaks: 2 sends events 0 and 1,
        // 0 sends none. Returning false makes httplib abandon the response without ending it
        // properly.
        if (rep.drop_after >= 0 && int(i) >= rep.drop_after) return false;
        if (rep.stall_after >= 0 && int(i) >= rep.stall_after) {
          // The first keep-alive is due at once and later ones follow at a fixed period. With no
          // keep-alive text the stream just stays open and silent, until the client leaves or the
          // server stops.
          auto next_keep_alive = std::chrono::steady_clock::now();
          while (!stopping && sink.is_writable()) {
            if (!rep.keep_alive.empty() && std::chrono::steady_clock::now() >= next_keep_alive) {
              std::string text = rep.keep_alive + "\n\n";
              if (!sink.write(text.data(), text.size())) return false;
              next_keep_alive += std::chrono::milliseconds(rep.keep_alive_ms);
            }
            std::this_thread::sleep_for(10ms);
          }
          return false;
        }
        // Compared with == so that the wait happens in front of one event; the events before it
        // have already been sent.
        if (rep.hold_after >= 0 && int(i) == rep.hold_after) wait_for_release();
        sleep_unless_stopping(rep.delay_ms);
        std::string text;
        for (const auto& c : rep.comments) text += c + "\n\n";
        text += rep.events[i];
        // Puts in the clock's reading at the moment of sending, which a test in the same process
        // can compare with its own to measure the delay. The loop ends because the number that
        // goes in never contains the marker.
        if (rep.stamp)
          for (size_t at; (at = text.find("{now}")) != std::string::npos;)
            text.replace(at, 5, std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        // Done after the stamping and before the splitting, so a split can fall between the CR and
        // the LF.
        if (rep.crlf) {
          std::string crlf;
          for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
          text = crlf;
        }
        // With `split` set, the event goes out in chunks of that many bytes, cutting through lines
        // and multi-byte characters alike: 10 bytes split by 4 go as 4, 4 and 2. Otherwise it goes
        // in one write.
        size_t step = rep.split > 0 ? size_t(rep.split) : text.size();
        for (size_t at = 0; at < text.size(); at += step) {
          if (!sink.write(text.data() + at, std::min(step, text.size() - at))) return false;
          if (rep.split > 0) std::this_thread::sleep_for(1ms);
        }
      }
      // Reached with `drop_after` set when the reply has no more events than that: everything was
      // sent, but the end is still missing.
      if (rep.drop_after >= 0) return false;  // ends without a clean end of the stream
      sink.done();
      return true;
    });
  }

  // Both services list models under the same path, so the x-api-key header tells them apart. A
  // path that matches nothing is treated as the models route.
  Route route_of(const httplib::Request& in) {
    const std::string& p = in.path;
    if (ends_with(p, "/kavrin/config")) return Route::relay_config;
    if (ends_with(p, "/decisions")) return Route::decisions;
    if (ends_with(p, "/chat/completions")) return Route::chat;
    if (ends_with(p, "/v1/messages")) return Route::messages;
    if (ends_with(p, "/v1/models") && in.has_header("x-api-key")) return Route::anthropic_models;
    return Route::models;
  }
};

Server::Server(const std::string& host) : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  m.host = host;
  // A held or stalled stream occupies its worker for the whole time, so the pool is made large
  // enough for other requests to be served meanwhile.
  m.http.new_task_queue = [] { return new httplib::ThreadPool(24); };
  auto handler = [this](const httplib::Request& in, httplib::Response& out) {
    impl_->answer(impl_->route_of(in), in, out);
  };
  m.http.Get(".*", handler);
  m.http.Post(".*", handler);
  // Binding before the thread starts makes the port known, and a failure to listen is thrown to
  // the caller instead of being lost on the thread.
  m.port = m.http.bind_to_any_port(host);
  if (m.port <= 0) throw std::runtime_error("the fake AI server can't listen on " + host);
  // The constructor waits until the server runs, so a test can connect as soon as it has the
  // object.
  m.thread = std::thread([this] { impl_->http.listen_after_bind(); });
  while (!m.http.is_running()) std::this_thread::sleep_for(1ms);
}

Server::~Server() {
  // Set before stop(), because handlers that are sleeping, held or stalled leave their loops on
  // this flag, and the join waits for them to finish.
  impl_->stopping = true;
  impl_->http.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string Server::url() const { return "http://" + impl_->host + ":" + std::to_string(impl_->port); }
int Server::port() const { return impl_->port; }

void Server::push(Route route, Reply reply) {
  std::lock_guard guard(impl_->mu);
  impl_->scripted[route].push_back(std::move(reply));
}

std::vector<Request> Server::requests(Route route) const {
  std::lock_guard guard(impl_->mu);
  std::vector<Request> out;
  for (const auto& [r, req] : impl_->seen)
    if (r == route) out.push_back(req);
  return out;
}

std::vector<Request> Server::all_requests() const {
  std::lock_guard guard(impl_->mu);
  std::vector<Request> out;
  for (const auto& [r, req] : impl_->seen) out.push_back(req);
  return out;
}

// Forgets the recorded requests and the unused scripted replies. The responder, the accepted
// secrets, the relay settings and the running `seq` stay.
void Server::clear() {
  std::lock_guard guard(impl_->mu);
  impl_->seen.clear();
  impl_->scripted.clear();
}

void Server::respond(Responder responder) {
  std::lock_guard guard(impl_->mu);
  impl_->responder = std::move(responder);
}

void Server::release() {
  std::lock_guard guard(impl_->mu);
  // Never set back, so one release also lets through every later reply with a hold.
  impl_->released = true;
  impl_->released_cv.notify_all();
}

// The first secret added turns the key check on for all routes; until then any request passes.
void Server::accept(const std::string& secret) {
  std::lock_guard guard(impl_->mu);
  impl_->secrets.push_back(secret);
}

void Server::set_relay(const std::string& code, const Json& config) {
  std::lock_guard guard(impl_->mu);
  impl_->relay_code = code;
  impl_->relay_config = config;
  // The code also joins the accepted secrets, because the general check runs before the relay's
  // own comparison.
  impl_->secrets.push_back(code);
}

void Server::set_decisions(const Json& answers) {
  std::lock_guard guard(impl_->mu);
  impl_->decisions = answers;
}

void Server::record_to(const std::string& file) {
  std::lock_guard guard(impl_->mu);
  impl_->record_file = file;
}

void Server::set_relay_model(const std::string& model) {
  std::lock_guard guard(impl_->mu);
  impl_->relay_model = model;
}

std::string sse(const Json& data, const std::string& event) {
  return (event.empty() ? "" : "event: " + event + "\n") + "data: " + data.dump() + "\n\n";
}

// The order is reasoning, content, usage, end marker. The finish reason sits on the last content
// piece, so with no pieces none is sent. Usage comes in an event of its own with an empty
// `choices`, which a client must not index blindly.
std::vector<std::string> openai_events(const std::vector<std::string>& pieces, const std::optional<std::string>& finish,
                                       const Json& usage, bool done, const std::vector<std::string>& reasoning) {
  std::vector<std::string> out;
  for (const auto& r : reasoning)
    out.push_back(sse({{"choices", {{{"index", 0}, {"delta", {{"reasoning", r}}}, {"finish_reason", nullptr}}}}}));
  for (size_t i = 0; i < pieces.size(); ++i) {
    bool last = i + 1 == pieces.size();
    Json finish_reason = last && finish ? Json(*finish) : Json();
    out.push_back(sse({{"id", "c1"}, {"object", "chat.completion.chunk"},
                       {"choices", {{{"index", 0}, {"delta", {{"content", pieces[i]}}}, {"finish_reason", finish_reason}}}}}));
  }
  if (!usage.is_null()) out.push_back(sse({{"choices", Json::array()}, {"usage", usage}}));
  if (done) out.push_back("data: [DONE]\n\n");
  return out;
}

// Three events come before the text: message_start, the block's start and a ping. translate_pages
// counts on that number when it cuts a stream short, so change them together.
std::vector<std::string> anthropic_events(const std::vector<std::string>& pieces, const std::string& stop_reason,
                                          int out_tokens, int cache_read) {
  std::vector<std::string> out;
  out.push_back(sse({{"type", "message_start"},
                     {"message", {{"id", "msg_1"}, {"type", "message"}, {"role", "assistant"}, {"content", Json::array()},
                                  {"usage", {{"input_tokens", 100}, {"cache_read_input_tokens", cache_read}, {"output_tokens", 1}}}}}},
                    "message_start"));
  out.push_back(sse({{"type", "content_block_start"}, {"index", 0}, {"content_block", {{"type", "text"}, {"text", ""}}}},
                    "content_block_start"));
  out.push_back(sse({{"type", "ping"}}, "ping"));
  for (const auto& p : pieces)
    out.push_back(sse({{"type", "content_block_delta"}, {"index", 0}, {"delta", {{"type", "text_delta"}, {"text", p}}}},
                      "content_block_delta"));
  out.push_back(sse({{"type", "content_block_stop"}, {"index", 0}}, "content_block_stop"));
  out.push_back(sse({{"type", "message_delta"}, {"delta", {{"stop_reason", stop_reason}, {"stop_sequence", nullptr}}},
                     {"usage", {{"output_tokens", out_tokens}}}},
                    "message_delta"));
  out.push_back(sse({{"type", "message_stop"}}, "message_stop"));
  return out;
}

std::string openai_error(const std::string& message, const std::string& type) {
  return Json{{"error", {{"message", message}, {"type", type}, {"code", nullptr}}}}.dump();
}

std::string anthropic_error(const std::string& type, const std::string& message) {
  return Json{{"type", "error"}, {"error", {{"type", type}, {"message", message}}}}.dump();
}

namespace {

// Reads the system prompt from either request style: a `system` list of blocks if there is one,
// otherwise the system messages. Each part gets a newline after it, so neighbours do not run
// together.
std::string system_text(const Json& body) {
  if (!body.is_object()) return "";
  std::string text;
  if (auto system = body.find("system"); system != body.end() && system->is_array()) {
    for (const Json& block : *system)
      if (block.is_object()) text += block.value("text", "") + "\n";
    return text;
  }
  if (auto messages = body.find("messages"); messages != body.end() && messages->is_array())
    for (const Json& m : *messages)
      if (m.is_object() && m.value("role", "") == "system" && m.contains("content") && m["content"].is_string())
        text += m["content"].get<std::string>() + "\n";
  return text;
}

}  // namespace

// Finds the numbered page blocks in the system prompt and maps each number to its text. A block
// without its end mark runs to the end of the prompt, and a number that occurs twice keeps the
// later text. The text between the quotes must be a number, or stoi throws.
std::map<int, std::string> block_pages(const Request& r) {
  const std::string text = system_text(r.json);
  const std::string open = "<page number=\"", close = "\n</page>";
  std::map<int, std::string> pages;
  for (size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
    size_t number_end = text.find("\">\n", at);
    if (number_end == std::string::npos) break;
    int number = std::stoi(text.substr(at + open.size(), number_end - at - open.size()));
    // The 3 skips the quote, the bracket and the newline that close the opening mark, so the page
    // text starts with its own first character.
    size_t start = number_end + 3, end = text.find(close, start);
    pages[number] = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
  }
  return pages;
}

// Counts image blocks under both names, "image" and "image_url". Messages whose content is plain
// text hold none.
int pictures(const Request& r) {
  int count = 0;
  if (!r.json.is_object() || !r.json.contains("messages") || !r.json["messages"].is_array()) return 0;
  for (const Json& m : r.json["messages"])
    if (m.is_object() && m.contains("content") && m["content"].is_array())
      for (const Json& block : m["content"])
        if (block.is_object() && (block.value("type", "") == "image" || block.value("type", "") == "image_url")) ++count;
  return count;
}

// Looks for the requested answer format in the place each request style puts it; null means that
// none was asked for.
Json format_sent(const Request& r) {
  if (!r.json.is_object()) return nullptr;
  if (r.json.contains("response_format")) return r.json["response_format"];
  if (auto config = r.json.find("output_config"); config != r.json.end() && config->is_object() && config->contains("format"))
    return (*config)["format"];
  return nullptr;
}

std::string prompt(const Request& r) { return last_user_text(r.json); }

Reply text_reply(Route route, const std::string& text, bool cut) {
  Reply reply;
  reply.content_type = "text/event-stream";
  // `cut` changes the stated reason for stopping, not the text: a client can notice the cut by
  // "max_tokens" or "length" alone.
  if (route == Route::messages)
    reply.events = anthropic_events({text}, cut ? "max_tokens" : "end_turn");
  else
    reply.events = openai_events({text}, cut ? "length" : "stop", {{"completion_tokens", 2}});
  return reply;
}

// Plays a model that runs out of room when a request carries more than `k` pages. With k = 2, two
// pages get the real answer and three get the opening of a JSON object that never closes, marked
// as cut. Other routes are left to the built-in replies.
Responder cut_past(int k, std::function<std::string(const Request&)> answer) {
  return [k, answer = std::move(answer)](Route route, const Request& r) -> std::optional<Reply> {
    if (route != Route::chat && route != Route::messages) return std::nullopt;
    bool cut = int(block_pages(r).size()) > k;
    return text_reply(route, cut ? "{\"rows\": [" : answer(r), cut);
  };
}

Responder translate_pages(const Json& script) {
  struct Counts {
    std::mutex lock;
    std::map<std::string, int> busy;  // 429s given so far, by script key
  };
  // The server copies the responder for each request and a mutex cannot be copied, so the copies
  // share one set of counts. It needs its own lock because responders run outside the server's.
  auto counts = std::make_shared<Counts>();
  return [script, counts](Route route, const Request& r) -> std::optional<Reply> {
    if (route != Route::chat && route != Route::messages) return std::nullopt;
    std::map<int, std::string> pages = block_pages(r);
    if (pages.empty()) return std::nullopt;
    // A request with several pages is taken to ask for notes; one with a single page is looked up
    // in the script by that page's number.
    const bool notes = pages.size() > 1;
    const std::string key = notes ? "notes" : std::to_string(pages.begin()->first);
    Json step = script.contains(key) ? script[key] : Json::object();
    {
      std::lock_guard hold(counts->lock);
      // A `busy` of 2 refuses the first two requests for this key with 429 and lets the third
      // through. Each key has its own count.
      if (counts->busy[key] < step.value("busy", 0)) {
        ++counts->busy[key];
        Reply busy;
        busy.status = 429;
        busy.body = route == Route::messages ? anthropic_error("rate_limit_error", "Rate limit reached.")
                                             : openai_error("Rate limit reached.", "rate_limit_exceeded");
        return busy;
      }
    }
    std::vector<std::string> pieces;
    if (step.contains("pieces"))
      for (const Json& p : step["pieces"]) pieces.push_back(p.get<std::string>());
    else
      pieces.push_back(notes ? "Keep names." : "Page " + key + " translated.");
    const std::string finish = step.value("finish", "stop");
    Reply reply;
    reply.content_type = "text/event-stream";
    // A script can use either service's word for the finish: "length" becomes "max_tokens" and
    // "stop" becomes "end_turn" here, and the other branch maps "max_tokens" back.
    if (route == Route::messages)
      reply.events = anthropic_events(pieces, finish == "length" ? "max_tokens" : finish == "stop" ? "end_turn" : finish);
    else
      reply.events = openai_events(pieces, finish == "max_tokens" ? "length" : finish, {{"completion_tokens", 2}});
    // The connection closes cleanly after the pieces: no finish reason, no end marker.
    if (step.value("cut_off", false)) {
      // Keeps the three opening events and one per piece, which drops the block's stop, the stop
      // reason and the final event.
      if (route == Route::messages) reply.events.resize(3 + pieces.size());
      else reply.events = openai_events(pieces, std::nullopt, nullptr, false);
    }
    reply.delay_ms = step.value("delay_ms", 0);
    // The first event goes out at once and the rest wait for release(). In the Anthropic form that
    // first event carries no text yet.
    if (step.value("hold", false)) reply.hold_after = 1;
    return reply;
  };
}

std::string refused_url() {
  // A port that was bound and closed again, never listened on: connecting is refused at once.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // Port 0 lets the system pick a free port, which is read back before the socket is closed.
  addr.sin_port = 0;
  ::inet_pton(AF_INET, "127.0.0.2", &addr.sin_addr);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return "http://127.0.0.2:" + std::to_string(ntohs(addr.sin_port));
}

}  // namespace oz::test::fake_ai
