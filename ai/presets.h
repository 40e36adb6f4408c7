// The AI services a person can choose (PRESETS) and the quick-decisions services.
#pragma once

#include <string>
#include <vector>

#include "base/record.h"

namespace oz::ai {

struct Preset {
  std::string id;
  std::string short_name;  // "short": empty for the custom address
  std::string label;
  std::string kind;  // "anthropic", "openai" or "relay"
  std::string base_url;
  std::string default_model;
  std::vector<std::string> models;
  std::string key_url;
  bool needs_key = false;
  std::string note;
  std::string key_label;  // relay only
};

// In the order the page lists them.
const std::vector<Preset>& presets();
const Preset* find_preset(const std::string& id);

// Anthropic's own address, used when its base address is empty.
inline constexpr const char* ANTHROPIC_API = "https://api.anthropic.com";
// Ollama's download site, named in the "isn't running" sentence.
inline constexpr const char* OLLAMA_DOWNLOAD = "https://ollama.com/download";

Record preset_record(const Preset& p);
Record presets_record();

struct DecidePreset {
  std::string id;
  std::string label;
  std::string endpoint;
  std::string default_model;
  std::string key_from;
  std::string base_from;
};
const std::vector<DecidePreset>& decide_presets();
bool is_decide_preset(const std::string& id);
Record decide_presets_record();

}  // namespace oz::ai
