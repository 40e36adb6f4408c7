// Cleaning up pasted text: tracking taken out of links, capitals fixed, lines joined, sorted
// or de-duplicated, words counted.
#pragma once

#include <array>
#include <string>

#include "base/record.h"

namespace oz {

// The page's labels and the clean-up names they stand for, in the page's order.
struct TextCleanup {
  const char* label;
  const char* name;
};
extern const std::array<TextCleanup, 11> TEXT_CLEANUPS;

// The text after the named clean-up; a name that is no clean-up gives the text unchanged.
std::string transform_text(const std::string& text, const std::string& name);

// A link without its tracking parameters; a line that is not one link comes back unchanged.
std::string clean_url(const std::string& line);

// The page call: {text}, with the mode given as a label or as a clean-up name.
Record text_transform_call(const std::string& text, const std::string& mode);

}  // namespace oz
