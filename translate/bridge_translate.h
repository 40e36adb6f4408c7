// The translation part of the bridge ("TranslateMixin"); it holds no per-tab state.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/record.h"
#include "translate/translate_tables.h"

namespace oz {

class Bridge;

// The owner every translation call is added under.
inline constexpr const char* TRANSLATE_OWNER = "TranslateMixin";

void add_translate_part(Bridge& bridge);

namespace translate {
// The tab on screen's document key and memory key (none with a password).
struct DocumentKeys {
  std::string doc;
  std::optional<std::string> memory;
};
DocumentKeys document_keys(Bridge& bridge, TranslateTables& tables);

// The answer of translate_language: the language's name, or suggestions and a sentence.
Record language_answer(std::string_view typed);
// The answer of translate_cached for the tab on screen: kept translations recalled first.
Record cached_answer(Bridge& bridge, TranslateTables& tables, std::string_view typed);
}  // namespace translate

}  // namespace oz
