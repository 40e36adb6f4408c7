/*
 * Turns the stored "ai" section into a complete, typed Record, applies page changes to it and
 * resolves it to the provider, address, model and key of a request. Reading and updating both pass
 * through ai_settings_from, so later code can rely on each key being there with the right type.
 * The settings file is the only state: ai_update works on the section as found inside
 * update_settings. ai_target takes such a Record and throws a UserError for the first thing that
 * is not set up.
 */
#include "ai/ai_settings.h"

#include <regex>
#include <system_error>

#include "ai/relay.h"
#include "ai/secrets.h"
#include "ai/utf8.h"
#include "base/errors.h"
#include "base/text.h"
#include "shell/startup/brand.h"
#include "shell/startup/settings.h"

namespace oz::ai {

namespace {

Record strings_only(const Record& value) {
  Record out = Record::object();
  if (value.is_object())
    for (const auto& [k, v] : value.items())
      if (v.is_string()) out[k] = v;
  return out;
}

Record bools_only(const Record& value) {
  Record out = Record::object();
  if (value.is_object())
    for (const auto& [k, v] : value.items())
      if (v.is_boolean()) out[k] = v;
  return out;
}

// String callers name T outright, since a literal fallback would otherwise make T a const char*. A
// T other than bool is read as a string.
template <class T>
T typed_or(const Record& object, const char* key, T fallback) {
  if (!object.is_object()) return fallback;
  auto v = object.find(key);
  if (v == object.end()) return fallback;
  if constexpr (std::is_same_v<T, bool>) {
    if (v->is_boolean()) return v->get<bool>();
  } else {
    if (v->is_string()) return v->get<std::string>();
  }
  return fallback;
}

std::string invitation_needed() { return "Paste your invitation in Settings \u2192 AI assistant."; }

}  // namespace

Record ai_settings_from(const Record& stored) {
  const Record& decide = stored.is_object() && stored.contains("decide") ? stored["decide"] : Record();
  // Builds the section from these keys alone, so ai_update writes back nothing else: a new setting
  // has to be listed here or the next save drops it.
  return {{"enabled", typed_or(stored, "enabled", false)},
          {"provider", typed_or<std::string>(stored, "provider", "anthropic")},
          {"models", strings_only(stored.is_object() ? stored.value("models", Record()) : Record())},
          {"base_urls", strings_only(stored.is_object() ? stored.value("base_urls", Record()) : Record())},
          {"consent", bools_only(stored.is_object() ? stored.value("consent", Record()) : Record())},
          {"show_sent", typed_or(stored, "show_sent", false)},
          {"warn_scans", typed_or(stored, "warn_scans", true)},
          {"decide",
           {{"provider", typed_or<std::string>(decide, "provider", "none")},
            {"model", typed_or<std::string>(decide, "model", "")}}}};
}

Record ai_cfg() {
  Record settings = load_settings();
  return ai_settings_from(settings.value("ai", Record::object()));
}

// The change gets the section as it stands inside update_settings, not an earlier copy, so it
// doesn't put back values read before another save. settings["ai"] is assigned only after change
// returns.
Record ai_update(const std::function<void(Record& cfg)>& change) {
  Record result;
  try {
    update_settings([&](Record& settings) {
      Record cfg = ai_settings_from(settings.value("ai", Record::object()));
      change(cfg);
      settings["ai"] = cfg;
      result = cfg;
    });
  } catch (const std::system_error&) {
    throw UserError(SETTINGS_NOT_SAVED);
  }
  return result;
}

bool address_allowed(const std::string& address) {
  if (address.rfind("https://", 0) == 0) return true;
  if (address.rfind("http://", 0) != 0) return false;
  std::string rest = address.substr(7);
  // With a rest of "localhost:8080/v1" the authority is "localhost:8080", which matches below;
  // "localhost.test" does not, because regex_match needs the whole text to fit.
  std::string authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.find('@') != std::string::npos) return false;  // "localhost@elsewhere"
  static const std::regex loopback(
      R"(^(localhost|127\.(25[0-5]|2[0-4][0-9]|1?[0-9]?[0-9])\.(25[0-5]|2[0-4][0-9]|1?[0-9]?[0-9])\.(25[0-5]|2[0-4][0-9]|1?[0-9]?[0-9])|\[::1\])(:[0-9]{1,5})?$)",
      std::regex::icase);
  return std::regex_match(authority, loopback);
}

// cfg is a copy, so a throw halfway leaves the caller's settings as they were.
Record apply_patch(Record cfg, const Record& patch) {
  if (!patch.is_object()) throw ValueError("");
  // Values of the wrong type are refused rather than stored: a later read would take them
  // for the defaults.
  for (const char* k : {"enabled", "show_sent", "warn_scans"})
    if (patch.contains(k)) {
      if (!patch[k].is_boolean()) throw UserError("That setting can't be saved - it isn't a yes or no.");
      cfg[k] = patch[k];
    }
  if (patch.contains("provider")) {
    if (!patch["provider"].is_string() || !find_preset(patch["provider"].get<std::string>()))
      throw UserError("Unknown AI provider.");
    cfg["provider"] = patch["provider"];
  }
  for (const char* k : {"models", "base_urls", "consent"}) {
    if (!patch.contains(k)) continue;
    if (!patch[k].is_object()) throw UserError("That setting can't be saved - it isn't in the expected form.");
    // Merges by id: ids the patch doesn't name keep their stored values.
    for (const auto& [id, v] : patch[k].items()) {
      if (std::string(k) == "consent") {
        if (!v.is_boolean()) throw UserError("That setting can't be saved - it isn't a yes or no.");
        cfg[k][id] = v;
      } else {
        if (!v.is_string() && !v.is_null()) throw UserError("That setting can't be saved - it isn't in the expected form.");
        // Null clears an entry to "", which ai_target reads as "use the preset's own value".
        cfg[k][id] = v.is_string() ? v.get<std::string>() : "";
      }
    }
  }
  if (patch.contains("decide")) {
    const Record& d = patch["decide"];
    if (!d.is_object()) throw UserError("Unknown quick-decisions service.");
    // The pair is replaced as a whole, so a key left out is read as "none" or "" instead of
    // keeping its stored value.
    Record provider = d.value("provider", Record("none"));
    Record model = d.value("model", Record(""));
    if (!provider.is_string() || !is_decide_preset(provider.get<std::string>()))
      throw UserError("Unknown quick-decisions service.");
    cfg["decide"] = {{"provider", provider}, {"model", model.is_string() ? trimmed(model.get<std::string>()) : ""}};
  }
  // Checks the merged map, so addresses stored earlier are tested too. get_ref needs strings,
  // which strings_only and the loop above provide. An empty address passes, as it stands for the
  // preset's.
  for (const auto& [id, url] : cfg["base_urls"].items()) {
    const std::string& address = url.get_ref<const std::string&>();
    if (!address.empty() && !address_allowed(address))
      throw UserError("The address must start with https:// (or http:// for this PC).");
  }
  return cfg;
}

AiTarget ai_target(const Record& cfg, const std::optional<std::string>& provider, bool resolve, bool force) {
  AiTarget t;
  t.provider = provider.value_or(cfg.value("provider", ""));
  t.preset = find_preset(t.provider);
  if (!t.preset) throw UserError("Choose an AI provider in Settings.");
  const Preset& p = *t.preset;
  std::string base = cfg["base_urls"].value(t.provider, "");
  t.base = trimmed(base.empty() ? p.base_url : base);
  std::string model = cfg["models"].value(t.provider, "");
  t.model = trimmed(model.empty() ? p.default_model : model);
  t.key = secrets().get(t.provider);
  const bool relay = p.kind == "relay";
  if ((p.kind == "openai" || relay) && t.base.empty())
    throw UserError(relay ? invitation_needed() : "Type the service's address in Settings \u2192 AI assistant.");
  // A saved secret that can't go into a header counts as none.
  if (t.key && !valid_secret(*t.key)) t.key.reset();
  if (p.needs_key && !t.key)
    throw UserError(relay ? invitation_needed() : "Add your " + p.label + " key in Settings \u2192 AI assistant.");
  // With resolve off the relay's settings are not asked for, and the model may stay empty because
  // the relay can still name it. *t.key relies on the needs_key check above, so a relay preset
  // must have needs_key set.
  if (relay && resolve) {
    t.relay_config = relay_cfg(t.base, *t.key, force);
    if (t.relay_config) {
      if (t.relay_config->value("paused", false) == true)
        throw UserError(brand().ai_name + " is paused at the moment - ask the person who invited you.");
      // The relay's answer_model wins over the saved one.
      if (auto m = t.relay_config->find("answer_model"); m != t.relay_config->end()) t.model = m->get<std::string>();
    }
  }
  if (t.model.empty() && (!relay || resolve)) throw UserError("Choose a model in Settings \u2192 AI assistant.");
  return t;
}

// Runs ai_target without resolving and takes a UserError as "not ready"; other exceptions pass
// through.
bool ai_ready(const Record& cfg) {
  try {
    ai_target(cfg, std::nullopt, false);
  } catch (const UserError&) {
    return false;
  }
  return cfg.value("enabled", false) == true;
}

}  // namespace oz::ai
