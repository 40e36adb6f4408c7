// The named colours of markups, as notes exports and the comments list give them.
#pragma once

#include <string>

namespace oz {

// The nearest named colour ("yellow", "dark blue", ...); empty for an empty colour, an
// unreadable one counts as black. Ties go to the earlier name of the list.
std::string colour_name(const std::string& hex);

}  // namespace oz
