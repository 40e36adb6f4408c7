// The words the text edits report in the status bar.
#pragma once

#include <string>

namespace oz::editor {

// Empty when the size used is the size asked (within 0.01), else " (shrunk to 10.5pt to fit)",
// the size with at least one decimal.
std::string shrink_note(double asked, double used);

}  // namespace oz::editor
