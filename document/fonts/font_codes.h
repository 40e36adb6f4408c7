// How a page's own font object writes letters: the codes its encoding gives them (one byte
// for simple fonts, two for Type0 fonts with a two-byte CMap) and their widths as the PDF
// states them. New text in the page's font goes through these codes, so other readers see
// the same font, encoding and ToUnicode as for the page's own text.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "document/mupdf/mu_handles.h"

namespace oz {

struct FontCode {
  std::string bytes;  // the code as it stands in a string
  double width = 0;   // advance in em, from /Widths or /W
  int gid = 0;        // its glyph in the font as MuPDF loads it
};

class FontCodes {
 public:
  // The codes of a font dictionary; none for fonts read otherwise (Type 3, other CMaps).
  static std::optional<FontCodes> read(pdf_obj* font);

  const FontCode* find(char32_t c) const;
  // Of the codes read as the letter, the one whose width is nearest (a font may hold the same
  // letter twice, as different glyphs).
  const FontCode* find(char32_t c, double width) const;
  // Every letter that is not white space has a code, or can be given one (see extended).
  bool can_write(const std::u32string& text) const;
  bool has_space() const { return find(U' ') != nullptr; }

  // A copy of the font dictionary (sharing its program) whose encoding also gives the
  // letters codes, with their widths and a complete ToUnicode; these codes are then found
  // here too. Simple Type 1 and CFF fonts only, for letters their program has; none when
  // nothing needs adding.
  ObjPtr extended(pdf_document* doc, pdf_obj* font, const std::u32string& text);

 private:
  struct Glyph {
    int code = 0;
    int gid = 0;
    char32_t unicode = 0;
    double width = 0;
  };
  bool addable(char32_t c) const;
  int program_glyph(char32_t c) const;

  std::map<char32_t, std::vector<FontCode>> codes_;  // the first is the letter's own code
  std::vector<Glyph> glyphs_;  // simple fonts: every code with a glyph
  bool differences_ok_ = false;
  std::shared_ptr<fz_font> lookup_;   // the program loaded on its own (Type 1 and CFF)
};

}  // namespace oz
