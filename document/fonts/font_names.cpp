/*
 * Reduces font names to comparable keys and maps kinds and styles to the twelve built-in fonts.
 * same_font compares through font_key, which itself starts from font_family, so a change to the
 * prefix stripping shifts the keys and the comparisons built on them.
 */
#include "document/fonts/font_names.h"

#include "document/text/unicode_text.h"

namespace oz {

const std::array<NamedFont, 6> kChoosableFonts = {{
    {"Helvetica", "helv", "Helv"},
    {"Helvetica Bold", "hebo", "HeBo"},
    {"Times", "tiro", "TiRo"},
    {"Times Bold", "tibo", "TiBo"},
    {"Courier", "cour", "Cour"},
    {"Courier Bold", "cobo", "CoBo"},
}};

namespace {

constexpr const char* kSerifNames[] = {"times",      "serif",  "georgia",     "garamond", "cambria",
                                       "bookman",    "bookantiqua", "minion", "palatino", "caslon",
                                       "baskerville", "didot", "bodoni",      "schoolbook", "goudy"};

struct Builtin {
  const char* code;
  const char* base14;
};

// By kind, then regular, bold, italic, bold italic.
constexpr Builtin kBuiltins[3][4] = {
    {{"helv", "Helvetica"}, {"hebo", "Helvetica-Bold"}, {"heit", "Helvetica-Oblique"},
     {"hebi", "Helvetica-BoldOblique"}},
    {{"tiro", "Times-Roman"}, {"tibo", "Times-Bold"}, {"tiit", "Times-Italic"}, {"tibi", "Times-BoldItalic"}},
    {{"cour", "Courier"}, {"cobo", "Courier-Bold"}, {"coit", "Courier-Oblique"}, {"cobi", "Courier-BoldOblique"}},
};

}  // namespace

std::string font_family(std::string_view name) {
  std::u32string chars = utf8_to_u32(name);
  std::u32string_view trimmed = trim(chars);
  // The first "+" must stand at index 6, whatever comes before it: "ABCDEF+Arial" loses 7
  // characters and leaves "Arial".
  if (trimmed.find(U'+') == 6) trimmed.remove_prefix(7);
  return u32_to_utf8(trim(trimmed));
}

std::string font_key(std::string_view name) {
  std::string key;
  for (char32_t c : utf8_to_u32(font_family(name)))
    if (is_alnum(c)) append_utf8(key, to_lower(c));
  return key;
}

bool same_font(std::string_view a, std::string_view b) {
  std::string ka = font_key(a), kb = font_key(b);
  if (ka == kb) return true;
  if (ka.ends_with("regular")) ka.resize(ka.size() - 7);
  if (kb.ends_with("regular")) kb.resize(kb.size() - 7);
  return ka == kb;
}

bool serif_name(std::string_view name) {
  std::string plain;
  // Spaces and hyphens go so that "Book Antiqua" matches "bookantiqua".
  for (char c : lower_utf8(name))
    if (c != ' ' && c != '-') plain.push_back(c);
  // Tested before the name parts, since "sansserif" also contains "serif".
  if (plain.find("sans") != std::string::npos) return false;
  for (const char* part : kSerifNames)
    if (plain.find(part) != std::string::npos) return true;
  return false;
}

const char* builtin_code(FontKind kind, bool bold, bool italic) {
  // The rows follow the order of FontKind, and the columns add 1 for bold and 2 for italic: serif
  // bold italic is row 1, column 3, "tibi".
  return kBuiltins[int(kind)][(bold ? 1 : 0) + (italic ? 2 : 0)].code;
}

// An exact, case-sensitive match, so the resource name "Helv" gives null.
const char* builtin_base14(std::string_view code) {
  for (const auto& kind : kBuiltins)
    for (const Builtin& b : kind)
      if (code == b.code) return b.base14;
  return nullptr;
}

}  // namespace oz
