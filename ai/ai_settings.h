// The "ai" section of settings.json (AiSettings), its changes, and what the current choice
// resolves to (AiTarget).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "ai/presets.h"
#include "base/record.h"

namespace oz::ai {

// The stored section with every missing key (or a key of the wrong type) at its default.
Record ai_settings_from(const Record& stored);
// The current settings, read from the file each time.
Record ai_cfg();
// One read-change-write cycle of the settings file that applies only this change to the
// "ai" section as it stands now. A change that throws saves nothing; a failed write is
// reported as a UserError.
Record ai_update(const std::function<void(Record& cfg)>& change);

// The settings with the page's patch applied; throws UserError (and so saves nothing) for an
// unknown provider, an unknown quick-decisions service or an address we don't send to.
Record apply_patch(Record cfg, const Record& patch);

// https://..., or http:// only to this computer (127.0.0.0/8, ::1, localhost).
bool address_allowed(const std::string& address);

struct AiTarget {
  std::string provider;
  const Preset* preset = nullptr;
  std::string base;   // trimmed; empty for Anthropic's own address
  std::string model;  // trimmed
  std::optional<std::string> key;
  std::optional<Record> relay_config;  // through the relay, when resolved and it has one
};

AiTarget ai_target(const Record& cfg, const std::optional<std::string>& provider = std::nullopt,
                   bool resolve = true, bool force = false);
bool ai_ready(const Record& cfg);

inline constexpr const char* SETTINGS_NOT_SAVED =
    "Your settings couldn't be saved - check that your home folder isn't full or read-only, and try again.";

}  // namespace oz::ai
