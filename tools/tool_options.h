// What every tool function shares: its calling shape and the reading of its options.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/record.h"
#include "tools/tool_support.h"  // Paths, and Progress: a file a tool can't handle is "FAILED <name>: <detail>"

namespace oz {

// A whole number: a number's whole part, or a text holding one ("12.7" gives 12);
// anything else gives the fallback.
int int_option(const Record& options, const char* key, int fallback);
double number_option(const Record& options, const char* key, double fallback);
// The text, or the fallback when the key is missing or not a text.
std::string text_option(const Record& options, const char* key, const std::string& fallback = "");


// A typed name made a file stem: "/" and NUL become blanks, leading dots and outer blanks
// go, so it can never name another folder. Empty: the fallback.
std::string safe_stem(const std::string& name, const std::string& fallback);

// The selected files whose extension (any case) is one of `exts`, in the order given.
Paths with_extensions(const Paths& files, const std::vector<std::string>& exts);

}  // namespace oz
