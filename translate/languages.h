// Language names: whatever the person types resolves to one listed language or to suggestions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/record.h"

namespace oz::translate {

struct Language {
  std::string name;               // as listed; the only form that travels further
  std::vector<std::string> keys;  // comparison forms of name, own name and aliases
  Record entry;                   // the entry as the file gives it
};

// The comparison form: lower case, NFKD without combining marks, other non-letters and
// non-digits as single spaces, trimmed.
std::string language_key(std::string_view text);

// The section's languages, then its other_languages.
std::vector<Language> language_list(const Record& section);
// Those of this run's instructions file.
const std::vector<Language>& languages();

struct Found {
  bool exact = false;  // the text names exactly one language
  std::vector<std::string> names;  // best first
};
Found find_languages(const std::vector<Language>& list, std::string_view text, size_t limit = 8);
Found find_languages(std::string_view text, size_t limit = 8);

// The sentence for a text that is not one language.
std::string not_a_language(std::string_view typed, const std::vector<std::string>& names);

inline constexpr const char* CHOOSE_LANGUAGE = "Choose a language to translate into.";

// The one language the text names; throws UserError with the sentence otherwise.
const Language& language(const std::vector<Language>& list, std::string_view text);
const Language& language(std::string_view text);
std::string language_name(std::string_view text);

}  // namespace oz::translate
