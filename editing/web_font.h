// The document's own typeface for the edit dialog's preview, as a font file the web view can
// load. A font program from a PDF is never handed on as found: it is rebuilt here, so the
// web view's font parser only ever sees tables we wrote or re-serialised.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace oz {

// A bare CFF program (as design programs embed "Type1C" fonts) wrapped as an OpenType file:
// its CFF table unchanged, character map and widths read from the font. None when the font
// can't be read or maps no letter.
std::optional<std::string> cff_as_opentype(std::string_view cff);

// TrueType and OpenType programs, and bare CFF once wrapped, re-serialised to the preview's
// letters without hinting; none for anything else (Type 1, CID fonts without a map, web
// font containers) and for what the re-serialiser refuses.
std::optional<std::string> web_font(std::string_view bytes);

}  // namespace oz
