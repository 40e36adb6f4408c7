/*
 * Streams an answer from a service that speaks the OpenAI chat completions protocol, including
 * local ones and relays. stream_openai() makes a single attempt: the body passes through a
 * StreamWatch and a line splitter to OpenAiReader, which hands on text at once and keeps the usage
 * record until finish() turns it into counts. HTTP errors and errors inside the stream both go
 * through raise_http(), which picks the exception type that tells the caller how to recover.
 */
#include <algorithm>
#include <cctype>

#include "ai/prompts.h"
#include "ai/presets.h"
#include "ai/relay_words.h"
#include "ai/secrets.h"
#include "ai/stream_watch.h"
#include "ai/streaming.h"
#include "ai/utf8.h"
#include "base/record.h"
#include "base/text.h"
#include "shell/startup/brand.h"

namespace oz::ai {

namespace {

// Events are read often and only once: the plain (unordered) JSON type parses them faster.
using Event = nlohmann::json;

bool all_digits(const std::string& s) {
  // An empty string is not a number here. The unsigned char matters: isdigit() is undefined for
  // negative values, which bytes above 127 can be.
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// The HTTP error's kind, in the order that decides it; each carries the friendly sentence.
[[noreturn]] void raise_http(int status, const std::string& body, const OpenAiRequest& r, const std::string& url) {
  std::string sentence = friendly_http(status, body, r.provider, url);
  bool relay = r.provider == "relay";
  if (relay && status == 409) throw RelayModelChanged(sentence);
  // Pictures are tested before the format: a 400 to a request that had both is reported as
  // PicturesRefused. 415 counts only against pictures.
  if (!r.images.empty() && (status == 400 || status == 415 || status == 422)) throw PicturesRefused(sentence);
  if (!r.response_format.is_null() && (status == 400 || status == 422)) throw FormatRefused(sentence);
  if (status == 429) {
    auto said = error_message(body);
    // Any other service's 429 is Busy. A relay's is Busy only if its message says "in a minute";
    // otherwise it falls through to a plain UserError, so jobs don't keep waiting on it.
    if (!relay || (said && said->find("in a minute") != std::string::npos)) throw Busy(sentence);
  }
  throw UserError(sentence);
}

[[noreturn]] void raise_openai_unreachable(const OpenAiRequest& r, const std::string& url) {
  if (r.provider == "ollama")
    throw UserError(std::string("Ollama isn't running on this PC. Start it (or install it from ") + OLLAMA_DOWNLOAD +
                    ") and try again.");
  if (r.provider == "relay") throw UserError(cant_reach_relay());
  throw UserError("Can't reach " + short_name(r.provider, url) + " - check the internet connection.");
}

// Counts characters, not bytes. Null and other values that aren't strings count as 0.
int64_t text_length(const Event& value) {
  return value.is_string() ? int64_t(utf8_length(value.get_ref<const std::string&>())) : 0;
}

struct OpenAiReader {
  const OpenAiRequest& r;
  const std::string& url;
  StreamResult result;
  // Null until an event brings a usage record, which finish() relies on to tell whether there is
  // anything to read.
  Event usage;
  bool done = false;
  // Must be set before the first line() call, which uses it without a check.
  StreamWatch* watch = nullptr;

  void line(const std::string& raw) {
    if (r.cancelled && r.cancelled()) throw Cancelled();
    // Whatever follows "[DONE]" is ignored, though a cancel is still noticed first.
    if (done) return;
    std::string text = trimmed(fix_utf8(raw));
    if (text.rfind("data:", 0) != 0) return;
    std::string data = trimmed(std::string_view(text).substr(5));
    if (data == "[DONE]") {
      done = true;
      return;
    }
    Event event = Event::parse(data, nullptr, false);
    if (event.is_discarded() || !event.is_object()) return;
    // Each JSON object counts as a sign of life, even without text. Comment lines sent to keep the
    // connection open were already skipped above.
    watch->heard();
    if (auto e = event.find("error"); e != event.end() && e->is_object()) error_event(*e);
    // Read before the choices, because usage may come in a last event whose choices are empty. A
    // later record replaces an earlier one.
    if (auto u = event.find("usage"); u != event.end() && u->is_object()) usage = *u;
    auto choices = event.find("choices");
    if (choices == event.end() || !choices->is_array()) return;
    for (const Event& choice : *choices) {
      if (!choice.is_object()) continue;
      if (auto d = choice.find("delta"); d != choice.end() && d->is_object()) {
        if (auto c = d->find("content"); c != d->end() && c->is_string() && !c->get_ref<const std::string&>().empty())
          r.on_text(c->get<std::string>());
        // Services differ in the name they give to visible reasoning. Its length is counted, but
        // the text isn't passed to on_text.
        for (const char* k : {"reasoning", "reasoning_content"})
          if (auto t = d->find(k); t != d->end()) result.thought_chars += text_length(*t);
      }
      // The reason is null in events before the end, so only a string with content sets it.
      if (auto f = choice.find("finish_reason"); f != choice.end() && f->is_string() && !f->get_ref<const std::string&>().empty())
        result.stop = f->get<std::string>();
    }
  }

  // An error inside the stream is classified as an HTTP error of its code (500 without digits).
  [[noreturn]] void error_event(const Event& error) {
    int status = 500;
    if (auto c = error.find("code"); c != error.end()) {
      if (c->is_number_integer()) status = c->get<int>();
      else if (c->is_string() && all_digits(c->get<std::string>()) && c->get_ref<const std::string&>().size() < 4)
        status = std::stoi(c->get<std::string>());
    }
    raise_http(status, Event{{"error", error}}.dump(-1, ' ', false, Event::error_handler_t::replace), r, url);
  }

  // Call once the stream is complete. Counts the service didn't send stay unset, which is
  // different from zero.
  void finish() {
    if (usage.is_object()) {
      if (auto t = usage.find("completion_tokens"); t != usage.end() && t->is_number_integer())
        result.out_tokens = t->get<int64_t>();
      if (auto d = usage.find("completion_tokens_details"); d != usage.end() && d->is_object())
        if (auto t = d->find("reasoning_tokens"); t != d->end() && t->is_number_integer())
          result.thinking_tokens = t->get<int64_t>();
    }
  }
};

}  // namespace

Record openai_body(const OpenAiRequest& r) {
  Record messages = Record::array();
  messages.push_back({{"role", "system"}, {"content", r.system}});
  if (!r.images.empty()) {
    // Pictures go in a turn of their own with a ready-made reply, so the conversation that follows
    // can start with the user.
    messages.push_back({{"role", "user"}, {"content", picture_blocks(r.images, "openai")}});
    messages.push_back({{"role", "assistant"}, {"content", prompts().pictures_ack}});
  }
  for (const Record& m : r.messages) messages.push_back(m);
  Record body = {{"model", r.model}, {"stream", true}, {"messages", std::move(messages)}};
  // A null result means the service gets no reasoning field at all.
  if (Record reasoning = thinking_param(r.provider, r.think); !reasoning.is_null()) body["reasoning"] = reasoning;
  if (r.provider == "openrouter") body["usage"] = {{"include", true}};
  if (!r.response_format.is_null()) body["response_format"] = r.response_format;
  // Zero is treated like no limit given, and the field is left out.
  if (r.max_tokens && *r.max_tokens != 0) body["max_tokens"] = *r.max_tokens;
  return body;
}

StreamResult stream_openai(const OpenAiRequest& r) {
  HttpRequest http;
  http.method = "POST";
  http.url = without_trailing_slash(r.base) + "/chat/completions";
  http.headers = {{"Content-Type", "application/json"}, {"Accept", "text/event-stream"}};
  http.headers.insert(http.headers.end(), r.headers.begin(), r.headers.end());
  // No key means no Authorization header, as some services need none. A key that is present but
  // unusable stops the request before it is sent.
  if (r.key) {
    if (!valid_secret(*r.key)) throw UserError("Add your key again in Settings \u2192 AI assistant - the saved one can't be used.");
    http.headers.push_back({"Authorization", "Bearer " + *r.key});
  }
  // Decided by the address and not the provider id, so another entry pointing at the same service
  // gets the header too.
  if (is_openrouter(http.url)) http.headers.push_back({"X-Title", brand().name});
  http.body = openai_body(r).dump(-1, ' ', false, Record::error_handler_t::replace);
  http.timeout = r.timeout;

  StreamWatch watch(r.timeout, r.cancelled);
  // The reader keeps references to the request and http.url and a pointer to the watch, so the
  // watch is created first and the address must not change from here on.
  OpenAiReader reader{r, http.url, {}, nullptr, false, &watch};
  LineSplitter lines;
  HttpResponse answer;
  try {
    answer = watch.send(http, [&](std::string_view chunk) { lines.feed(chunk, [&](const std::string& l) { reader.line(l); }); });
  } catch (const Unreachable&) {
    raise_openai_unreachable(r, http.url);
  }
  if (answer.status < 200 || answer.status >= 300) raise_http(int(answer.status), answer.body, r, http.url);
  // Handles a last line without a line break before the end of the stream is judged.
  lines.finish([&](const std::string& l) { reader.line(l); });
  // Neither "[DONE]" nor a finish reason: the connection closed part-way.
  if (!reader.done && !reader.result.stop) throw UserError(ANSWER_STOPPED);
  reader.finish();
  return reader.result;
}

}  // namespace oz::ai
