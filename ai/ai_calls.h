// The AI settings and relay page calls, as plain functions of their arguments.
#pragma once

#include <optional>
#include <string>

#include "base/record.h"

namespace oz::ai {

Record ai_settings_get();
Record ai_settings_set(const Record& patch);
Record ai_key_set(const Record& provider, const Record& key);
Record ai_key_clear(const Record& provider);
Record ai_models(const Record& provider);
Record ai_test(const std::optional<std::string>& provider);
Record ai_join(const Record& invitation);
Record ai_relay_info();
Record ai_open_key_page(const Record& provider);

}  // namespace oz::ai
