// The installed bold sans-serif face for letters of a language's script, found through
// fontconfig: for headings in scripts the built-in bold faces lack.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace oz {

struct InstalledFace {
  std::filesystem::path file;
  int index = 0;             // within a collection
  std::u32string letters;    // those of the asked letters it has
};

// The bold sans face, in fontconfig's order for `lang` (a BCP 47 tag, may be empty), that has
// the most of the letters; of faces having as many, Noto's first (the built-in regular faces
// are Noto's, so a heading looks like its text). None when no installed bold face has one.
std::optional<InstalledFace> installed_bold_sans(const std::u32string& letters, const std::string& lang);

}  // namespace oz
