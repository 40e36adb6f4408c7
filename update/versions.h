// Version texts: compared as lists of whole numbers, and checked before they name files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/record.h"

namespace oz::update {

// A value of a version document or record as text, whatever its JSON kind ("" when missing).
std::string text_of(const Record& info, const char* key);

// Trimmed, leading "v"/"V" dropped, split at ".", each part the number its digits form (0
// without any), trailing zeros dropped (one number stays): "v1.2.0" gives {1, 2}.
std::vector<unsigned long long> version_numbers(std::string_view text);

// <0, 0 or >0 as a is older than, the same as or newer than b.
int compare_versions(std::string_view a, std::string_view b);
inline bool newer_than(std::string_view a, std::string_view b) { return compare_versions(a, b) > 0; }

// A version that may stand in a file or folder name: a letter or digit, then at most 39 of
// letters, digits, ".", "+" and "-", and no "..".
bool is_safe_version(std::string_view text);

}  // namespace oz::update
