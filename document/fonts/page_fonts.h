// The fonts a page uses, their embedded font programs, and the style their PDF dictionaries
// declare.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "document/mupdf/mu_handles.h"

namespace oz {

struct PageFont {
  int xref = 0;           // object number of the font dictionary (0 when direct)
  std::string resource;   // its name in the resources
  std::string base_font;  // /BaseFont, subset prefix kept
  pdf_obj* obj = nullptr; // borrowed: valid while the document is
};

// The page's fonts in resource order, then those of its form pictures (each font once).
std::vector<PageFont> page_fonts(pdf_page* page);

// The embedded font program (FontFile, FontFile2 or FontFile3 of the font or its first
// descendant); none when the font is not embedded or cannot be read.
std::optional<std::string> font_program(pdf_obj* font);

// The span flags with the serif bit as the font descriptor's Flags say, for the first page
// font of the span font's family; unchanged when there is none or it can't be read.
int true_flags(pdf_page* page, const std::string& span_font, int flags);

// A font object from a font program; null when MuPDF cannot load it.
FontPtr load_font_bytes(const std::string& bytes);

// Whether the font has a glyph for every character that is not white space.
bool has_glyphs(fz_font* font, const std::u32string& text);

}  // namespace oz
