/*
 * Sends a conversation to the Anthropic Messages API, directly or through a relay, and passes the
 * answer's text on as it arrives. stream_claude() builds the request with claude_body(), sends it
 * through a StreamWatch and feeds the body, line by line, to a Reader that collects the stop
 * reason and token counts. Refusals end in raise_status(), whether they come as an HTTP status or
 * as an event inside the stream. Failed connections and server errors are tried again after waits
 * kept in one list shared by the whole process.
 */
#include <chrono>
#include <mutex>
#include <thread>

#include "ai/prompts.h"
#include "ai/relay_words.h"
#include "ai/secrets.h"
#include "ai/stream_watch.h"
#include "ai/streaming.h"
#include "ai/utf8.h"
#include "base/text.h"
#include "shell/startup/brand.h"

namespace oz::ai {

namespace {

// Events are read often and only once: the plain (unordered) JSON type parses them faster.
using Event = nlohmann::json;

constexpr const char* FALLBACK_BETA = "server-side-fallback-2026-07-01";

// Guards waits(), so take it before touching that list. Being created on first use, both are ready
// even if another static initialiser calls in early.
std::mutex& waits_mutex() {
  static std::mutex mu;
  return mu;
}
std::vector<double>& waits() {
  // Two waits mean up to three attempts: one at once, one after 0.5 s and one after another 1.0 s.
  static std::vector<double> w = {0.5, 1.0};
  return w;
}

// Error events inside a 200 stream carry a type, not a status: read them as the status the
// same refusal has over HTTP.
int status_of_type(const std::string& type) {
  // For example, "overloaded_error" becomes 529 and so gets the sentence for server trouble. A
  // type not in the table counts as 500 and ends up with the same sentence.
  static const std::pair<const char*, int> table[] = {
      {"invalid_request_error", 400}, {"authentication_error", 401}, {"permission_error", 403},
      {"not_found_error", 404},       {"request_too_large", 413},    {"rate_limit_error", 429},
      {"api_error", 500},             {"overloaded_error", 529}};
  for (auto [t, s] : table)
    if (type == t) return s;
  return 500;
}

// The Messages API's refusals, in the order that decides them.
[[noreturn]] void raise_status(int status, const std::string& body, const ClaudeRequest& r) {
  const bool relay = r.relay;
  // Only a relay's own message is shown as it stands. For Anthropic itself the sentences below are
  // used, and just a 400 quotes part of the message.
  std::optional<std::string> said = relay ? error_message(body) : std::nullopt;
  if (status == 401) throw UserError(relay ? not_accepted() : "Anthropic refused the key. Check it in Settings \u2192 AI assistant.");
  if (status == 403) {
    if (relay && said) throw UserError(*said);
    throw UserError("This Anthropic key isn't allowed to use that model.");
  }
  if (status == 404) throw UserError("Anthropic doesn't recognise that model. Pick another one in Settings.");
  if (status == 429) {
    if (relay && said) {
      // The wording decides the type: a relay's 429 that says "in a minute" is a short pause,
      // thrown as Busy so long jobs can wait and retry. Other limits, a spent budget for example,
      // are final for the caller. Changing the phrase on the relay's side would change this
      // choice.
      if (said->find("in a minute") != std::string::npos) throw Busy(*said);
      throw UserError(*said);
    }
    throw Busy("Claude is busy or your usage limit was reached. Wait a minute and try again.");
  }
  if (status == 400) {
    std::string message = error_message(body).value_or("");
    std::string sentence = "Claude couldn't take this request: " + utf8_clip(message, 160);
    // If the request carried an output format, each 400 is taken as a refusal of it, so the caller
    // can retry without. This must come before the plain UserError, from which FormatRefused
    // derives.
    if (!r.output_format.is_null()) throw FormatRefused(sentence);
    throw UserError(sentence);
  }
  if (relay && status == 409) throw RelayModelChanged(said.value_or(brand().ai_name + " has changed its model - try again."));
  if (relay && status == 413 && said) throw UserError(*said);
  if (status >= 500) {
    if (relay) throw UserError(brand().ai_name + " couldn't reach Claude. Try again in a few minutes.");
    throw UserError("Claude is having problems right now. Try again in a few minutes.");
  }
  // Whatever no case above took, such as a 413 from Anthropic itself, which reads "(error 413)".
  throw UserError("Claude couldn't answer (error " + std::to_string(status) + ").");
}

[[noreturn]] void raise_unreachable(const ClaudeRequest& r) {
  if (r.relay) throw UserError(cant_reach_relay());
  throw UserError("Can't reach Anthropic - check the internet connection.");
}

// Reads one attempt's stream. It holds references to the request and the watch, so both must
// outlive it. Throwing from line() is how a cancel or an error event breaks off the answer.
struct Reader {
  const ClaudeRequest& r;
  StreamWatch& watch;
  StreamResult result;
  bool text_seen = false;
  bool ended = false;  // "message_stop" came

  void line(const std::string& raw) {
    if (r.cancelled && r.cancelled()) throw Cancelled();
    std::string text = trimmed(fix_utf8(raw));
    // Only data lines matter: each event's type is also inside its JSON, so "event:" lines and
    // blank ones can be skipped.
    if (text.rfind("data:", 0) != 0) return;
    // Parsing with exceptions off turns a broken line into a discarded value, which is skipped
    // instead of ending the answer.
    Event event = Event::parse(trimmed(std::string_view(text).substr(5)), nullptr, false);
    if (event.is_discarded() || !event.is_object()) return;
    std::string type = event.value("type", "");
    // Pings only show that the connection is open. Leaving them out lets a stream that sends
    // nothing else still be stopped as stalled.
    if (type != "ping") watch.heard();
    if (type == "content_block_delta") {
      const Event& delta = event.value("delta", Event::object());
      // Other kinds of delta, such as thinking, are not passed on as answer text.
      if (delta.is_object() && delta.value("type", "") == "text_delta") {
        auto t = delta.find("text");
        if (t != delta.end() && t->is_string() && !t->get_ref<const std::string&>().empty()) {
          text_seen = true;
          r.on_text(t->get<std::string>());
        }
      }
    } else if (type == "message_stop") {
      ended = true;
    } else if (type == "message_start") {
      const Event& message = event.value("message", Event::object());
      if (message.is_object()) usage(message.value("usage", Event::object()));
    } else if (type == "message_delta") {
      const Event& delta = event.value("delta", Event::object());
      if (delta.is_object())
        if (auto s = delta.find("stop_reason"); s != delta.end() && s->is_string()) result.stop = s->get<std::string>();
      usage(event.value("usage", Event::object()));
    } else if (type == "error") {
      const Event& error = event.value("error", Event::object());
      std::string kind = error.is_object() ? error.value("type", "") : "";
      // The error is wrapped again in the shape of an HTTP error body, so raise_status() can read
      // its message. Bytes that aren't valid UTF-8 are replaced, as dump() would otherwise throw.
      raise_status(status_of_type(kind), Event{{"error", error}}.dump(-1, ' ', false, Event::error_handler_t::replace), r);
    }
  }

  void usage(const Event& u) {
    if (!u.is_object()) return;
    // Counts replace earlier ones and are not added up: 1 at the start and 57 in a later event
    // give 57. A missing field leaves the last value in place.
    if (auto t = u.find("output_tokens"); t != u.end() && t->is_number_integer()) result.out_tokens = t->get<int64_t>();
    if (auto t = u.find("cache_read_input_tokens"); t != u.end() && t->is_number_integer()) result.cached = t->get<int64_t>();
  }
};

// 429 is left out on purpose of this list's use: it goes to raise_status() at once, and the caller
// decides whether to wait.
bool retryable(int status) { return status == 408 || status >= 500; }

void wait_before_retry(double seconds, const ClaudeRequest& r) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // Sleeps in steps of 20 ms so that a cancel is noticed during the wait and not after it.
  while (std::chrono::steady_clock::now() < until) {
    if (r.cancelled && r.cancelled()) throw Cancelled();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

void set_claude_retry_waits(std::vector<double> seconds) {
  std::lock_guard guard(waits_mutex());
  waits() = std::move(seconds);
}

std::vector<double> claude_retry_waits() {
  std::lock_guard guard(waits_mutex());
  return waits();
}

Record claude_body(const ClaudeRequest& r) {
  Record system = Record::array({{{"type", "text"}, {"text", r.system}}});
  // The document is the last system block and carries the cache mark, so later questions about the
  // same text can reuse everything up to it. A blank document gets no block.
  if (!trimmed(r.document).empty())
    system.push_back({{"type", "text"}, {"text", r.document}, {"cache_control", {{"type", "ephemeral"}}}});
  Record messages = Record::array();
  if (!r.images.empty()) {
    Record blocks = picture_blocks(r.images, "anthropic");
    // The mark sits on the last picture so that all of them fall within the cached part. The
    // ready-made assistant reply after them keeps user and assistant turns alternating when the
    // conversation itself begins with the user.
    blocks.back()["cache_control"] = {{"type", "ephemeral"}};
    messages.push_back({{"role", "user"}, {"content", std::move(blocks)}});
    messages.push_back({{"role", "assistant"}, {"content", prompts().pictures_ack}});
  }
  for (const Record& m : r.messages) messages.push_back(m);
  Record body = {{"model", r.model},
                 {"max_tokens", r.max_tokens.value_or(prompts().answer_tokens)},
                 {"stream", true},
                 {"system", std::move(system)},
                 {"messages", std::move(messages)}};
  Record config = Record::object();
  // An effort given by the caller wins; otherwise thinking means "high" and no thinking "low".
  // Models in CLAUDE_NO_EFFORT are sent none, even if the caller gave one.
  if (!CLAUDE_NO_EFFORT.count(r.model)) config["effort"] = r.effort.value_or(r.think ? "high" : "low");
  if (!r.output_format.is_null()) config["format"] = r.output_format;
  if (!config.empty()) body["output_config"] = std::move(config);
  // Belongs with the beta query and header that stream_claude() adds for the same set of models;
  // change them together.
  if (CLAUDE_FALLBACK_MODELS.count(r.model)) body["fallbacks"] = "default";
  return body;
}

StreamResult stream_claude(const ClaudeRequest& r) {
  // Checked before anything is sent, since the key goes into a request header.
  if (!valid_secret(r.key)) {
    if (r.relay) throw UserError(not_accepted());
    throw UserError("Add your Anthropic (Claude) key in Settings \u2192 AI assistant.");
  }
  const bool beta = CLAUDE_FALLBACK_MODELS.count(r.model) > 0;
  HttpRequest http;
  http.method = "POST";
  http.url = without_trailing_slash(r.base.empty() ? ANTHROPIC_API : r.base) + "/v1/messages" + (beta ? "?beta=true" : "");
  http.headers = {{"Content-Type", "application/json"}, {"Accept", "text/event-stream"},
                  {"x-api-key", r.key},                 {"anthropic-version", "2023-06-01"}};
  if (beta) http.headers.push_back({"anthropic-beta", FALLBACK_BETA});
  http.headers.insert(http.headers.end(), r.headers.begin(), r.headers.end());
  http.body = claude_body(r).dump(-1, ' ', false, Record::error_handler_t::replace);
  http.timeout = r.timeout;

  // A copy, so changing the list during a request doesn't alter how many attempts this one makes.
  const std::vector<double> retry_waits = claude_retry_waits();
  for (size_t attempt = 0;; ++attempt) {
    // With two waits, attempts 0 and 1 may be followed by another and attempt 2 is the last. An
    // empty list means a single attempt.
    const bool last = attempt >= retry_waits.size();
    // Watch, reader and splitter are new for each attempt, so no half line, token count or stall
    // carries over.
    StreamWatch watch(r.timeout, r.cancelled);
    Reader reader{r, watch, {}};
    LineSplitter lines;
    HttpResponse answer;
    try {
      answer = watch.send(http, [&](std::string_view chunk) { lines.feed(chunk, [&](const std::string& l) { reader.line(l); }); });
    } catch (const Unreachable&) {
      // Only a service that couldn't be reached is tried again here. A connection dropped part-way
      // comes out of the watch as a UserError, so text already shown isn't sent a second time.
      if (last) raise_unreachable(r);
      wait_before_retry(retry_waits[attempt], r);
      continue;
    }
    int status = int(answer.status);
    if (status < 200 || status >= 300) {
      if (!last && retryable(status)) {
        wait_before_retry(retry_waits[attempt], r);
        continue;
      }
      raise_status(status, answer.body, r);
    }
    // The last line may have come without a line break. It has to be read before the check below,
    // as it can hold the end marker.
    lines.finish([&](const std::string& l) { reader.line(l); });
    // Neither "message_stop" nor a stop reason: the connection closed part-way.
    if (!reader.ended && !reader.result.stop) throw UserError(ANSWER_STOPPED);
    // Other stop reasons, such as reaching the token limit, are returned for the caller to judge.
    // Some text may already have been passed on before a refusal.
    if (reader.result.stop == "refusal") throw UserError("Claude declined to answer this. Try asking it differently.");
    return reader.result;
  }
}

}  // namespace oz::ai
