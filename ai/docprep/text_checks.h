// Quick looks at a page's text before it is sent to an AI: could it hold a table, and is it
// the junk an old font without Unicode mapping leaves behind.
#pragma once

#include <string_view>

namespace oz::ai {

// At least 8 of its trimmed, non-empty lines are at most 30 characters long.
bool looks_tabular(std::string_view text);

// At least 0.35 of its words (8 or more, of 2+ characters holding a letter) hold an odd
// character inside: an ASCII mark such as "|" or "#", or a non-ASCII symbol or punctuation.
bool garbled_text(std::string_view text);

}  // namespace oz::ai
