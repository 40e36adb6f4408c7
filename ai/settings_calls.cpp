/*
 * Reads and changes the AI settings and the saved keys. Each call that changes something ends by
 * building ai_settings_get() anew, so the caller gets the state after the write, sometimes with a
 * status sentence added. Provider ids are checked against the preset table before a key is stored,
 * removed or asked for.
 */
#include "ai/ai_calls.h"
#include "ai/ai_settings.h"
#include "ai/presets.h"
#include "ai/secrets.h"
#include "ai/utf8.h"
#include "base/errors.h"
#include "base/text.h"
#include "shell/files/open_external.h"

namespace oz::ai {

namespace {

const Preset& known_preset(const Record& provider) {
  const Preset* p = provider.is_string() ? find_preset(provider.get<std::string>()) : nullptr;
  if (!p) throw UserError("Unknown AI provider.");
  return *p;
}

// The length is counted in characters, not bytes: seven are too few, eight will do. valid_secret()
// is the same test the streaming clients apply before they send a key.
bool looks_like_key(const std::string& key) { return utf8_length(key) >= 8 && valid_secret(key); }

}  // namespace

Record ai_settings_get() {
  Record cfg = ai_cfg();
  Record has_key = Record::object();
  // Reports only whether a key is stored, not its value. Providers that need no key get no entry,
  // except "custom", which is listed either way.
  for (const Preset& p : presets())
    if (p.needs_key || p.id == "custom") has_key[p.id] = secrets().get(p.id).has_value();
  return {{"cfg", cfg},
          {"presets", presets_record()},
          {"decide_presets", decide_presets_record()},
          {"has_key", has_key},
          {"ready", ai_ready(cfg)}};
}

Record ai_settings_set(const Record& patch) {
  if (!patch.is_object()) throw UserError("That setting can't be saved - it isn't in the expected form.");
  ai_update([&](Record& cfg) { cfg = apply_patch(cfg, patch); });
  return ai_settings_get();
}

Record ai_key_set(const Record& provider, const Record& key) {
  const Preset& p = known_preset(provider);
  // Anything but a string becomes empty and fails the check below, so nothing is stored.
  std::string pasted = key.is_string() ? trimmed(key.get<std::string>()) : "";
  if (!looks_like_key(pasted))
    throw UserError("That doesn't look like a key - copy the whole key from the provider's website and paste it.");
  secrets().set(p.id, pasted);
  Record out = ai_settings_get();
  out["status"] = std::string(p.kind == "relay" ? "Code" : "Key") + " saved for " + p.label + " (" +
                  secrets().place() + ").";
  return out;
}

Record ai_key_clear(const Record& provider) {
  const Preset& p = known_preset(provider);
  // Only the secret goes. The chosen provider and its address are not touched here, while "ready"
  // is worked out again in the settings returned.
  secrets().remove(p.id);
  Record out = ai_settings_get();
  out["status"] = "Key removed from this PC.";
  return out;
}

Record ai_open_key_page(const Record& provider) {
  const Preset& p = known_preset(provider);
  if (p.key_url.empty()) throw UserError(p.label + " has no page for keys.");
  start_detached({"xdg-open", p.key_url});  // only addresses of our own table
  return {{"ok", true}};
}

}  // namespace oz::ai
