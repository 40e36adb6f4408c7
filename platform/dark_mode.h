// The system's dark-mode setting: the desktop portal's colour scheme, else GTK's setting.
#pragma once

#include <optional>
#include <string>

typedef struct _GVariant GVariant;

namespace oz::platform {

// The portal's "color-scheme" value (nested variants of a uint32): 1 prefers dark,
// 2 prefers light, anything else says nothing.
std::optional<bool> dark_from_portal_value(GVariant* value);

// GTK's setting: the dark variant asked for, or a theme named "...-dark".
bool dark_from_gtk(bool prefer_dark, const std::string& theme_name);

// True when the system prefers dark; light when that can't be read. Needs GTK set up.
bool system_prefers_dark();

}  // namespace oz::platform
