// The relay: invitations, its per-person configuration and the five-minute cache of it.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "ai/presets.h"
#include "base/record.h"

namespace oz::ai {

inline constexpr double RELAY_CONFIG_TTL = 300;
inline constexpr const char* RELAY_JOB_HEADER = "X-Orlenzo-Job";
inline constexpr const char* INVITATION_PREFIX = "OZI1.";

struct Invitation {
  std::string address;  // without trailing "/"
  std::string code;
  std::string name;  // may be empty
};

// Finds and reads the invitation inside any pasted text. Throws UserError with the sentence
// that says what is wrong; nothing is saved by reading.
Invitation read_invitation(const std::string& text);
// The invitation text for an address, code and name (the relay's own page makes these; tests too).
std::string make_invitation(const std::string& address, const std::string& code, const std::string& name = "");

// GET /kavrin/config: the configuration (its known keys of the wrong type left out), or none
// for a relay without configurations. Throws UserError with the relay's wording.
std::optional<Record> fetch_relay_config(const std::string& address, const std::string& code);

// The cached configuration while younger than RELAY_CONFIG_TTL (and not forced), else fetched
// afresh and cached. Failures are not cached. The cache's lock is never held during the GET.
std::optional<Record> relay_cfg(const std::string& address, const std::string& code, bool force = false);
void cache_relay_config(const std::string& address, const std::string& code, const std::optional<Record>& config);

// False only through the relay when its configuration says pictures false.
bool relay_pictures_ok(const Preset& preset, const std::string& address, const std::string& code);
// Through the relay, for a request with picture pages: its scan model when it has one and
// allows pictures; otherwise the model unchanged.
std::string picture_model(const Preset& preset, const std::string& address, const std::string& code,
                          const std::string& model, bool has_picture_pages);

// Seconds of a monotonic clock; tests put their own.
void set_relay_clock(std::function<double()> now);
void clear_relay_cache();

}  // namespace oz::ai
