/*
 * Sends one JSON request with the questions and the state they are about, and returns the answers
 * object from the reply. endpoint_of works out address, model and key from the settings; decide
 * sends nothing unless the address is set and the key is valid. A failed connection and any status
 * outside 200 to 299 become a UserError with a sentence for the person. The wait is one value
 * shared by all requests.
 */
#include "forms/decide.h"

#include "ai/ai_settings.h"
#include "ai/http_client.h"
#include "ai/presets.h"
#include "ai/rules.h"
#include "ai/secrets.h"
#include "base/errors.h"
#include "base/text.h"

namespace oz::forms {

namespace {

constexpr const char* NEEDS_KEY = "Quick decisions needs its key - add your OpenRouter key in Settings \u2192 AI assistant.";

struct Endpoint {
  std::string provider, address, model;
  std::optional<std::string> key;
};

double& decide_wait() {
  static double seconds = 30;
  return seconds;
}

// A preset without an endpoint counts as unknown.
const ai::DecidePreset* decide_preset(const std::string& id) {
  for (const ai::DecidePreset& d : ai::decide_presets())
    if (d.id == id && !d.endpoint.empty()) return &d;
  return nullptr;
}

Endpoint endpoint_of(const Record& cfg) {
  Endpoint e;
  const Record& decide = cfg["decide"];
  e.provider = decide.value("provider", "none");
  const ai::DecidePreset* preset = decide_preset(e.provider);
  // Address and key are still empty here, so decide throws NEEDS_KEY instead of sending.
  if (!preset) return e;
  e.model = trimmed(decide.value("model", ""));
  if (e.model.empty()) e.model = preset->default_model;
  if (preset->base_from.empty()) {
    e.address = preset->endpoint;
  } else {
    // Trailing slashes are dropped so that an endpoint starting with one doesn't double it. An
    // empty or refused base leaves the address empty, which stops decide before the key is sent.
    std::string base = trimmed(cfg["base_urls"].value(preset->base_from, ""));
    while (!base.empty() && base.back() == '/') base.pop_back();
    // The relay code goes only where a key may go.
    if (!base.empty() && ai::address_allowed(base)) e.address = base + preset->endpoint;
  }
  e.key = ai::secrets().get(preset->key_from);
  return e;
}

}  // namespace

void set_decide_wait(double seconds) { decide_wait() = seconds; }

Record decide(const Record& questions, const Record& state) {
  Endpoint e = endpoint_of(ai::ai_cfg());
  if (e.address.empty() || !e.key || !ai::valid_secret(*e.key)) throw UserError(NEEDS_KEY);
  ai::HttpRequest request;
  request.method = "POST";
  request.url = e.address;
  request.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + *e.key}};
  request.body = Record{{"model", e.model}, {"state", state}, {"questions", questions}}.dump(-1, ' ', false,
                                                                                             Record::error_handler_t::replace);
  request.timeout = decide_wait();
  ai::HttpResponse response;
  try {
    response = ai::http_send(request);
  } catch (const ai::Unreachable&) {
    throw UserError("Can't reach the quick-decisions service - check the internet connection.");
  }
  if (response.status < 200 || response.status >= 300)
    throw UserError(ai::friendly_http(int(response.status), response.body, e.provider, e.address));
  Record answer = Record::parse(response.body);  // not JSON: the caller's failure
  // A reply that isn't an object is given end(), so it takes the same way out as one without
  // answers.
  auto it = answer.is_object() ? answer.find("answers") : answer.end();
  if (it == answer.end() || !it->is_object()) return Record::object();
  return *it;
}

}  // namespace oz::forms
