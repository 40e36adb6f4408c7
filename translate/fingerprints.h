// Fingerprints that tie a kept translation to the page text and the instructions that made it.
#pragma once

#include <string>
#include <string_view>

#include "base/record.h"

namespace oz::translate {

// The first 20 lower-case hex digits of the SHA-256 of the text, each invalid UTF-8 sequence
// taken as "?".
std::string page_hash(std::string_view text);

// The first 8 digits of the fingerprint of the section's system, prompt and pictures_prompt.
std::string instructions_version(const Record& section);

// The version of this run's instructions file, computed once.
const std::string& prompt_version();

// The fingerprint stored with a kept translation of a page's prepared text.
std::string kept_hash(std::string_view version, std::string_view text);
std::string kept_hash(std::string_view text);

}  // namespace oz::translate
