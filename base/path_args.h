// Page arguments used as file or folder names. The system would cut a name at a NUL and
// write another file, and a control character is no part of a real name: both are refused
// with UNUSABLE_FILE_NAME (a UserError), here for every call.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/args.h"

namespace oz {

inline constexpr const char* UNUSABLE_FILE_NAME = "That file name can't be used.";

// The name itself, when it can be used.
const std::string& usable_path(const std::string& path);

// Argument i as a name; ArgError as Args::text when it is no text.
std::string path_arg(const Args& args, size_t i);
std::optional<std::string> optional_path_arg(const Args& args, size_t i);
// A list of names; none when missing.
std::vector<std::string> path_list_arg(const Args& args, size_t i);

}  // namespace oz
