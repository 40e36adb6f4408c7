// The face the edit dialog's new words get: the choice of font, the report the dialog shows,
// and the stand-in record when the document's own font can't write the new words.
#pragma once

#include <optional>
#include <string>

#include "document/fonts/font_resolve.h"
#include "base/record.h"

namespace oz {

struct FontSource {
  std::string name;              // the span's or paragraph's font name
  int flags = 0;                 // its span flags as MuPDF gives them
  fz_font* object = nullptr;     // the span's own font object, when known
};

// "original" (or none): the text engine's choice for the text; else one of the six
// choosable names, written in that built-in face. "Unknown font." otherwise.
ResolvedFont font_for(pdf_page* page, const FontSource& source, const std::optional<std::string>& choice,
                      const std::string& text);

// {family, desc, kind, fallback, bold, italic[, url]} for the face that would write the text.
Record font_report(pdf_page* page, const FontSource& source, const std::string& text);

// {kind, name, missing} when the document's own (embedded) font lacks letters of the text and
// another writes it; null when the own font writes it or the font is not embedded.
Record stand_in(pdf_page* page, const FontSource& source, const ResolvedFont& chosen, const std::string& text);

extern const char* const kAlignNames[4];

}  // namespace oz
