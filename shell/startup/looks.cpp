/*
 * Checks theme and look names against the fixed tables and falls back to a default for unknown
 * ones, so callers get a name or colour from those tables.
 */
#include "shell/startup/looks.h"

namespace oz {

namespace {

std::string text_key(const Record& settings, const char* key) {
  // A stored number or null reads as empty text, which neither table holds, so the callers'
  // defaults apply.
  if (!settings.is_object() || !settings.contains(key) || !settings[key].is_string()) return "";
  return settings[key].get<std::string>();
}

}  // namespace

bool is_look(const std::string& name) {
  for (const Look& look : LOOKS)
    if (name == look.name) return true;
  return false;
}

bool is_theme(const std::string& name) {
  for (const char* theme : THEMES)
    if (name == theme) return true;
  return false;
}

std::string theme_of(const Record& settings) {
  std::string theme = text_key(settings, "theme");
  return is_theme(theme) ? theme : "system";
}

std::string look_of(const Record& settings) {
  std::string look = text_key(settings, "look");
  return is_look(look) ? look : "classic";
}

std::string look_background(const std::string& look, bool dark) {
  for (const Look& l : LOOKS)
    if (look == l.name) return dark ? l.dark : l.light;
  // The first entry must stay "classic" to agree with the default in look_of.
  return dark ? LOOKS[0].dark : LOOKS[0].light;
}

}  // namespace oz
