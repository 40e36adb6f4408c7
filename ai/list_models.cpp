#include <set>

#include "ai/secrets.h"
#include "ai/streaming.h"
#include "ai/utf8.h"

namespace oz::ai {

namespace {

constexpr double LIST_TIMEOUT = 20;

std::string not_a_list(const std::string& provider, const std::string& base) {
  return capitalised(short_name(provider, base)) +
         " answered with something that isn't a list of models - check the address in Settings \u2192 AI assistant.";
}

Record parse_list(const std::string& body, const std::string& provider, const std::string& base) {
  Record parsed = Record::parse(fix_utf8(body), nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) throw UserError(not_a_list(provider, base));
  return parsed;
}

std::vector<std::string> anthropic_models(const std::string& base, const std::optional<std::string>& key) {
  if (!key || !valid_secret(*key)) throw UserError("Anthropic refused the key. Check it and try again.");
  std::set<std::string> ids;
  std::string after;
  for (int page = 0; page < 50; ++page) {
    HttpRequest http;
    http.url = without_trailing_slash(base.empty() ? ANTHROPIC_API : base) + "/v1/models?limit=1000" +
               (after.empty() ? "" : "&after_id=" + after);
    http.headers = {{"x-api-key", *key}, {"anthropic-version", "2023-06-01"}};
    http.timeout = LIST_TIMEOUT;
    HttpResponse answer;
    for (int attempt = 0;; ++attempt) {  // one retry
      try {
        answer = http_send(http);
      } catch (const Unreachable&) {
        if (attempt == 0) continue;
        throw UserError("Can't reach Anthropic - check the internet connection.");
      }
      if (attempt == 0 && (answer.status == 408 || answer.status >= 500)) continue;
      break;
    }
    if (answer.status == 401) throw UserError("Anthropic refused the key. Check it and try again.");
    if (answer.status != 200)
      throw UserError(friendly_http(int(answer.status), answer.body, "anthropic", base));
    Record list = parse_list(answer.body, "anthropic", base);
    const Record& data = list.value("data", Record::array());
    if (!data.is_array()) throw UserError(not_a_list("anthropic", base));
    for (const Record& m : data)
      if (m.is_object() && m.contains("id") && m["id"].is_string()) ids.insert(m["id"].get<std::string>());
    auto more = list.find("has_more");
    auto last = list.find("last_id");
    if (more == list.end() || *more != true || last == list.end() || !last->is_string() ||
        last->get<std::string>() == after)
      break;
    after = last->get<std::string>();
    // An id of a page token goes into the query as it stands only when it is plain.
    if (!valid_secret(after) || after.find_first_of("&#?") != std::string::npos) break;
  }
  return {ids.begin(), ids.end()};
}

std::vector<std::string> openai_models(const std::string& base, const std::optional<std::string>& key,
                                       const std::string& provider) {
  HttpRequest http;
  http.url = without_trailing_slash(base) + "/models";
  if (key) {
    if (!valid_secret(*key)) throw UserError(friendly_http(401, "", provider, base));
    http.headers.push_back({"Authorization", "Bearer " + *key});
  }
  http.timeout = LIST_TIMEOUT;
  HttpResponse answer;
  try {
    answer = http_send(http);
  } catch (const Unreachable&) {
    if (provider == "ollama") throw UserError("Ollama isn't running on this PC.");
    throw UserError("Can't reach the service - check the address and the internet connection.");
  }
  if (answer.status < 200 || answer.status >= 300)
    throw UserError(friendly_http(int(answer.status), answer.body, provider, base));
  Record list = parse_list(answer.body, provider, base);
  const Record* items = nullptr;
  if (auto d = list.find("data"); d != list.end() && d->is_array()) items = &*d;
  else if (auto m = list.find("models"); m != list.end() && m->is_array()) items = &*m;
  if (!items) throw UserError(not_a_list(provider, base));
  std::set<std::string> ids;
  for (const Record& m : *items) {
    if (!m.is_object()) continue;
    for (const char* k : {"id", "name"})
      if (auto v = m.find(k); v != m.end() && v->is_string() && !v->get_ref<const std::string&>().empty()) {
        ids.insert(v->get<std::string>());
        break;
      }
  }
  return {ids.begin(), ids.end()};
}

}  // namespace

std::vector<std::string> list_models(const std::string& kind, const std::string& base,
                                     const std::optional<std::string>& key, const std::string& provider) {
  if (kind == "anthropic") return anthropic_models(base, key);
  return openai_models(base, key, provider);
}

}  // namespace oz::ai
