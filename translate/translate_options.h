// What the translation panel shows before a job: languages, service, model, costs, consent.
#pragma once

#include "base/record.h"

namespace oz {
class Bridge;
}

namespace oz::translate {

inline constexpr const char* AI_OFF_NOTE =
    "Translate uses the AI assistant - turn it on in Settings, or paste an invitation in Ask.";
inline constexpr double DEFAULT_USD_TO_GBP = 0.79;

Record translate_options(Bridge& bridge);

}  // namespace oz::translate
