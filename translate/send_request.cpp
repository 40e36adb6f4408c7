/*
 * Fills in one translation request for the client that the model's route calls for and returns
 * that client's streamed result. Both branches carry the same prompt, pictures, limits and
 * callbacks, so a new field of Sending has to be passed on in each.
 */
#include "translate/send_request.h"

#include "ai/relay.h"
#include "ai/rules.h"

namespace oz::translate {

bool through_relay(const ai::AiTarget& target) { return target.preset && target.preset->kind == "relay"; }

ai::StreamResult send_request(const ai::AiTarget& target, const std::string& model, const Sending& sending) {
  const bool relay = through_relay(target);
  ai::Headers headers;
  if (relay) headers.push_back({ai::RELAY_JOB_HEADER, "translate"});
  Record messages = Record::array({{{"role", "user"}, {"content", sending.message}}});
  // The preset is read without a test here, so the target must have one, though through_relay also
  // accepts a target without it.
  ai::Route r = ai::route(*target.preset, target.base, model);
  if (r.kind == "anthropic") {
    ai::ClaudeRequest c;
    c.key = target.key.value_or("");
    c.model = model;
    c.base = r.address;
    c.system = sending.system;
    c.document = sending.document;
    c.messages = messages;
    c.on_text = sending.on_text;
    c.cancelled = sending.cancelled;
    c.timeout = sending.timeout;
    c.relay = relay;
    c.images = sending.images;
    c.max_tokens = sending.tokens;
    c.headers = headers;
    return ai::stream_claude(c);
  }
  ai::OpenAiRequest o;
  o.base = r.address;
  o.key = target.key;
  o.model = model;
  // This request has no document field, so the document follows the system prompt after a blank
  // line.
  o.system = sending.document.empty() ? sending.system : sending.system + "\n\n" + sending.document;
  o.messages = messages;
  o.on_text = sending.on_text;
  o.cancelled = sending.cancelled;
  o.provider = target.provider;
  o.timeout = sending.timeout;
  o.images = sending.images;
  o.max_tokens = sending.tokens;
  o.headers = headers;
  return ai::stream_openai(o);
}

}  // namespace oz::translate
