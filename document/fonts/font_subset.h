// Cutting a TrueType or OpenType program down to the letters a text needs before it is
// embedded (a few letters of a CJK font must not embed all of it).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace oz {

// The program with the glyphs of these letters (and .notdef) only; glyph numbers stay as
// they were, so text encoded through the whole font stays right. None when the program is
// not an sfnt HarfBuzz can cut. Of a collection, the font at `face_index` is kept (MuPDF
// loads the first from these bytes unless told otherwise).
std::optional<std::string> subset_program(std::string_view sfnt, const std::u32string& letters, int face_index = 0);

// The program rebuilt by HarfBuzz for showing, not for embedding: only the tables it knows,
// written anew, with these letters, new glyph numbers and no hinting programs. None when it
// refuses or keeps none of the letters.
std::optional<std::string> rebuilt_program(const std::string& sfnt, const std::u32string& letters);

// The font at `face_index` of a font file, mapped rather than read (a CJK collection is
// tens of megabytes), cut to these letters with new glyph numbers, as a program of its own
// for laying out. None when HarfBuzz can't open or cut it, or it keeps none of the letters.
std::optional<std::string> cut_font_file(const std::filesystem::path& file, int face_index, const std::u32string& letters);

// A Type 1 program (PFA or PFB): PDF holds these only as simple fonts with /FontFile.
bool is_type1_program(const std::string& bytes);

}  // namespace oz
