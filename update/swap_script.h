// The macOS installer: a shell script that waits for the app to quit, moves the new bundle in
// (the old one back when that fails) and opens the app again unless OZ_NO_RELAUNCH is set.
// Arguments: process id, new bundle, running bundle, where the old bundle is set aside.
#pragma once

#include <string>

namespace oz::update {

// The script's text; `open` is the program that opens an app again.
std::string swap_script(const std::string& open);

// The text as one single-quoted shell word.
std::string shell_quoted(const std::string& text);

}  // namespace oz::update
