// The themes and looks the page can choose, and the window's colour before the page paints.
#pragma once

#include <array>
#include <string>

#include "base/record.h"

namespace oz {

struct Look {
  const char* name;
  const char* light;  // window background with a light theme
  const char* dark;   // and with a dark one
};

inline constexpr std::array<Look, 4> LOOKS = {{
    {"classic", "#eceae6", "#17181a"},
    {"highlighter", "#f6f7fb", "#0e1526"},
    {"teal", "#eef5f2", "#0d1a18"},
    {"midnight", "#f4f2ff", "#0f1024"},
}};

inline constexpr std::array<const char*, 3> THEMES = {"system", "light", "dark"};

bool is_look(const std::string& name);
bool is_theme(const std::string& name);

// The settings' theme ("system" when not set) and look ("classic" unless one of LOOKS).
std::string theme_of(const Record& settings);
std::string look_of(const Record& settings);

// The window's background colour for a look and theme.
std::string look_background(const std::string& look, bool dark);

}  // namespace oz
