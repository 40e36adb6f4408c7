// Choosing the font for new text: the page's own embedded font when it can write the
// text, else the same font installed here, else the closest built-in font.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "document/fonts/font_codes.h"
#include "document/fonts/font_index.h"
#include "document/mupdf/mu_handles.h"

namespace oz {

struct ResolvedFont {
  ResolvedFont() = default;
  ResolvedFont(std::string resource, std::optional<std::string> bytes, std::string description, int page_font = 0,
               std::shared_ptr<FontCodes> codes = nullptr)
      : resource(std::move(resource)), bytes(std::move(bytes)), description(std::move(description)),
        page_font(page_font), codes(std::move(codes)) {}
  std::string resource;              // "OZ<xref>", "OZSYS<n>", "OZUNI<n>" or a built-in code
  std::optional<std::string> bytes;  // the font program; none for built-in codes
  // "original font (<family>, embedded)", "<file stem> (installed on this PC)" or
  // "built-in <code> (original '<family>' not available)".
  std::string description;
  // The page's own font: its object, written through again with its own codes (and the
  // bytes above kept only for measuring and previews).
  int page_font = 0;
  std::shared_ptr<FontCodes> codes;
};

// `span_font_object`, when given, is the span's own font: the page font that MuPDF loaded
// as that object is tried first, so a long (cut) name or a second subset of one family
// still finds its own program. Throws UserError when no font available here has glyphs for
// some letters of the text.
ResolvedFont resolve_font(pdf_page* page, const std::string& span_font, int flags, const std::string& text,
                          const FontIndex& installed, fz_font* span_font_object = nullptr);

// The closest built-in font for a family and flags (flags already corrected).
ResolvedFont builtin_font(const std::string& span_font, int flags, const std::string& text);
// A built-in code made able to write the text: the code itself when Windows-1252 holds every
// letter, else the same face embedded whole, else a Unicode font of MuPDF's. UserError when
// none has the letters.
ResolvedFont builtin_for_text(const std::string& code, const std::string& description, const std::string& text);

// A font for measuring and writing: from the bytes when given, else the built-in code's.
FontPtr font_object(const std::string& code_or_resource, const std::optional<std::string>& bytes);

// Same number for the same path within a run (and across runs), below 100,000,000.
unsigned path_number(const std::string& path);

extern const char* const kNoFontForLetters;

}  // namespace oz
