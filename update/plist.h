// The text values of an XML property list's top dictionary (an app's Info.plist).
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace oz::update {

// Keys with <string> values of the outermost <dict>; none when the file can't be read or
// isn't an XML property list. Values of other kinds and nested dictionaries are left out.
std::optional<std::map<std::string, std::string>> read_plist_strings(const std::filesystem::path& file);

}  // namespace oz::update
