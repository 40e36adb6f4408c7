/*
 * Handles the calls that talk to an AI service or a relay: listing models, timing a one-word test
 * question, joining a relay from an invitation and describing the relay. The provider's preset,
 * the settings and the saved key are brought together first, and only then is a request made. The
 * test goes through the same streaming clients as real answers, so it meets the same refusals.
 * Problems are thrown as UserError with a sentence to show; results come back as Records.
 */
#include <chrono>
#include <cstdio>

#include "ai/ai_calls.h"
#include "ai/ai_settings.h"
#include "ai/relay.h"
#include "ai/secrets.h"
#include "ai/streaming.h"
#include "ai/utf8.h"
#include "base/errors.h"
#include "base/text.h"
#include "shell/startup/brand.h"

namespace oz::ai {

namespace {

constexpr const char* INVITATION_FIRST = "Paste your invitation first (Settings \u2192 AI assistant).";

// A stored value that fails valid_secret() is treated like a missing one, so callers ask for the
// key again instead of sending it.
std::optional<std::string> saved_secret(const std::string& name) {
  auto s = secrets().get(name);
  if (s && !valid_secret(*s)) return std::nullopt;
  return s;
}

std::string one_decimal_text(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", seconds);
  return text;
}

// The reply to the connection test, with the time to its first piece and in all.
struct TestAnswer {
  std::string reply;
  // Negative means no piece has come yet. Elapsed time on a steady clock can't be negative, so the
  // marker can't be mistaken for a measurement.
  double first_s = -1;
  double total_s = 0;
};

TestAnswer run_test(const AiTarget& t) {
  const std::string system = "You are a connection test.";
  const Record messages = Record::array({{{"role", "user"}, {"content", "Reply with just the word OK."}}});
  TestAnswer answer;
  auto start = std::chrono::steady_clock::now();
  auto seconds = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  // Captures answer and the clock by reference, which holds because both streaming calls below
  // finish before this function returns. Only the first piece sets first_s.
  OnText on_text = [&](const std::string& piece) {
    if (answer.first_s < 0) answer.first_s = seconds();
    answer.reply += piece;
  };
  // The route's kind picks the protocol, not the preset's kind: a relay can be spoken to in either
  // one. That is why the Claude branch also passes on whether the preset is a relay, which changes
  // the wording of its errors.
  Route r = route(*t.preset, t.base, t.model);
  if (r.kind == "anthropic") {
    ClaudeRequest c;
    c.key = t.key.value_or("");
    c.model = t.model;
    c.base = r.address;
    c.system = system;
    c.document = "(no document)";
    c.messages = messages;
    c.on_text = on_text;
    c.timeout = 40;
    c.relay = t.preset->kind == "relay";
    stream_claude(c);
  } else {
    OpenAiRequest o;
    o.base = r.address;
    o.key = t.key;
    o.model = t.model;
    o.system = system;
    o.messages = messages;
    o.on_text = on_text;
    o.provider = t.provider;
    o.timeout = 40;
    stream_openai(o);
  }
  answer.total_s = seconds();
  // Without any text the total stands in, so the -1 marker never leaves this function.
  if (answer.first_s < 0) answer.first_s = answer.total_s;
  return answer;
}

}  // namespace

Record ai_models(const Record& provider) {
  const Preset* p = provider.is_string() ? find_preset(provider.get<std::string>()) : nullptr;
  if (!p) throw UserError("Unknown AI provider.");
  Record cfg = ai_cfg();
  auto key = saved_secret(p->id);
  if (p->needs_key && !key) throw UserError("Save the key first, then load the list of models.");
  // An address typed in the settings wins; a blank one falls back to the preset's own.
  std::string base = trimmed(cfg["base_urls"].value(p->id, ""));
  if (base.empty()) base = p->base_url;
  if (p->kind == "relay") {
    if (base.empty()) throw UserError(INVITATION_FIRST);
    if (auto config = relay_cfg(base, *key, true)) {
      // A relay that names no answer model answers with the model requests would use.
      std::string model = config->value("answer_model", p->default_model);
      return {{"models", Record::array({model})}, {"chosen_by_relay", true}};
    }
    // Reached when the relay gave no configuration: it is then listed like an OpenAI-style
    // service. Dropping the trailing slash keeps the address from ending in "//v1".
    return {{"models", list_models("openai", without_trailing_slash(base) + "/v1", key, p->id)}};
  }
  if (p->kind == "openai" && base.empty()) throw UserError("Type the service's address in Settings \u2192 AI assistant.");
  return {{"models", list_models(p->kind, base, key, p->id)}};
}

Record ai_test(const std::optional<std::string>& provider) {
  // An unknown id is refused here, before a target is built. No id at all is passed on to
  // ai_target() as it is. Refusals thrown while streaming go straight through to the caller.
  if (provider && !find_preset(*provider)) throw UserError("Unknown AI provider.");
  AiTarget t = ai_target(ai_cfg(), provider, true);
  TestAnswer answer = run_test(t);
  // Trimmed first, so a reply of nothing but white space also counts as no answer.
  std::string reply = trimmed(answer.reply);
  if (reply.empty()) throw UserError("The service answered with nothing - try a different model.");
  const bool relay = t.preset->kind == "relay";
  // For model "m1" and 1.24 s this ends in "(m1) answered in 1.2 s." For a relay the model is left
  // out here and returned as null below.
  std::string status = "Works - " + short_name(t.provider, t.base) + (relay ? "" : " (" + t.model + ")") +
                       " answered in " + one_decimal_text(answer.total_s) + " s.";
  return {{"ok", true},
          {"model", relay ? Record() : Record(t.model)},
          {"reply", utf8_clip(reply, 40)},
          {"first_s", round2(answer.first_s)},
          {"total_s", round2(answer.total_s)},
          {"status", status}};
}

Record ai_join(const Record& text) {
  Invitation inv = read_invitation(text.is_string() ? text.get<std::string>() : "");
  // Reading the invitation and asking the relay both come before anything is saved: if either
  // throws, the earlier code and settings stay as they were. A relay that returns no configuration
  // can still be joined.
  std::optional<Record> config = fetch_relay_config(inv.address, inv.code);
  secrets().set("relay", inv.code);
  // Provider, switch and address change in one update, so they are not saved as separate steps.
  ai_update([&](Record& cfg) {
    cfg["provider"] = "relay";
    cfg["enabled"] = true;
    cfg["base_urls"]["relay"] = inv.address;
  });
  cache_relay_config(inv.address, inv.code, config);
  // The name in the relay's configuration comes first, then the one in the invitation. With
  // neither, the status just says "Connected."
  std::string person = config ? config->value("person", "") : "";
  if (person.empty()) person = inv.name;
  Record out = ai_settings_get();
  out["person"] = person;
  out["status"] = person.empty() ? "Connected. Open any PDF and press Ask to try it."
                                 : "Connected as " + person + ". Open any PDF and press Ask to try it.";
  return out;
}

Record ai_relay_info() {
  Record cfg = ai_cfg();
  std::string base = trimmed(cfg["base_urls"].value("relay", ""));
  auto code = saved_secret("relay");
  if (base.empty() || !code) throw UserError(INVITATION_FIRST);
  std::optional<Record> config = relay_cfg(base, *code, true);
  // Without a configuration this flag is the whole result, so callers must look at it before
  // reading other fields.
  if (!config) return {{"old_relay", true}};
  Record out = {{"old_relay", false}};
  // Fields the relay didn't send become null, so each of these names is present in the result.
  for (const char* k : {"person", "answer_model", "route", "pictures", "decisions", "currency", "month", "paused",
                        "scan_model"})
    out[k] = config->value(k, Record());
  return out;
}

}  // namespace oz::ai
