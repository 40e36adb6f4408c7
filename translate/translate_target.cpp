/*
 * Picks the model for a translation and decides whether pictures are sent. The model starts as the
 * one from the settings and may be replaced by one named in the relay's configuration.
 * pictures_seen judges the model held in the target, so it belongs after translate_target has put
 * the final one there.
 */
#include "translate/translate_target.h"

#include "ai/rules.h"

namespace oz::translate {

namespace {

std::string text_of(const Record& config, const char* key) {
  return config.contains(key) && config[key].is_string() ? config[key].get<std::string>() : std::string();
}

bool relay_allows_pictures(const ai::AiTarget& target) {
  // Pictures are allowed unless the configuration holds a plain false; a missing or non-boolean
  // value counts as yes.
  if (!target.relay_config) return true;
  const Record& config = *target.relay_config;
  return !config.contains("pictures") || !config["pictures"].is_boolean() || config["pictures"].get<bool>();
}

}  // namespace

std::string translate_model(const ai::AiTarget& target, bool pictures_involved) {
  if (!target.preset || target.preset->kind != "relay" || !target.relay_config) return target.model;
  const Record& config = *target.relay_config;
  std::string translating = text_of(config, "translate_model");
  std::string scanning = text_of(config, "scan_model");
  // A translation model that can't see pictures is still used when no scan model is named. With
  // both named, the scan model takes over if the relay allows pictures, else the target's own
  // model stays.
  if (!translating.empty() &&
      (!pictures_involved || ai::can_see_pictures(*target.preset, target.provider, translating) || scanning.empty()))
    return translating;
  if (pictures_involved && !scanning.empty() && relay_allows_pictures(target)) return scanning;
  return target.model;
}

ai::AiTarget translate_target(const Record& cfg, bool pictures_involved, bool force) {
  ai::AiTarget target = ai::ai_target(cfg, std::nullopt, true, force);
  target.model = translate_model(target, pictures_involved);
  return target;
}

bool pictures_seen(const ai::AiTarget& target, bool has_picture_pages) {
  return has_picture_pages && target.preset &&
         ai::can_see_pictures(*target.preset, target.provider, target.model) && relay_allows_pictures(target);
}

}  // namespace oz::translate
