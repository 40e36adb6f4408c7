// Font names: families, comparison keys, the serif test and the built-in font tables.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace oz {

// The fonts a person can choose by name: display name, built-in code, and the resource
// name text boxes write them under in DA strings and appearances ("Helv").
struct NamedFont {
  const char* name;
  const char* code;
  const char* resource;
};
extern const std::array<NamedFont, 6> kChoosableFonts;

// The name without a six-character subset prefix ("ABCDEF+") and surrounding white space.
std::string font_family(std::string_view name);
// The family in lower case, letters and digits only ("Arial Unicode MS" -> "arialunicodems").
std::string font_key(std::string_view name);
// Equal keys, or equal once a trailing "regular" is dropped from each.
bool same_font(std::string_view a, std::string_view b);
// No "sans" and one of the serif name parts (times, georgia, garamond, ...).
bool serif_name(std::string_view name);

enum class FontKind { sans, serif, mono };

// The built-in code for a kind and style: helv, hebo, heit, hebi, tiro, ..., cobi.
const char* builtin_code(FontKind kind, bool bold, bool italic);
// The PDF standard font a built-in code stands for ("hebo" -> "Helvetica-Bold"); null when
// the code is not one of the twelve.
const char* builtin_base14(std::string_view code);

}  // namespace oz
