// The six built-in faces a text box can use (the choosable fonts), by their short codes
// ("helv", "hebo", ...) or resource names ("Helv", "HeBo", ...).
#pragma once

#include <string>
#include <string_view>

#include "document/fonts/font_names.h"
#include "document/mupdf/mu_handles.h"

namespace oz {

using BuiltinFace = NamedFont;

// The face of a code or a resource name (either case); Helvetica for anything unknown.
const BuiltinFace& builtin_face(std::string_view code_or_resource);
// Whether the name is one of the six codes or resource names.
bool is_builtin_face(std::string_view code_or_resource);

FontPtr load_builtin_font(const BuiltinFace& face);

// The text as written in a simple font: WinAnsi bytes, '?' for letters it lacks.
std::string winansi(std::string_view utf8);

// Width of one line (WinAnsi bytes) at the size, without kerning.
double line_width(fz_font* font, std::string_view winansi_line, double size);

}  // namespace oz
