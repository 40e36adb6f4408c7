// Tick, cross and dot marks drawn as transparent 400 x 400 PNG pictures.
#pragma once

#include <string>

namespace oz {

inline constexpr const char* DEFAULT_MARK = "tick";
inline constexpr const char* DEFAULT_MARK_COLOUR = "#111827";

// "Unknown mark." for anything but "tick", "cross" and "dot".
std::string mark_png(const std::string& mark, const std::string& colour);
bool is_mark(const std::string& mark);

}  // namespace oz
