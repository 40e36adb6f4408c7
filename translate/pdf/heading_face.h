// The bold sans face of a translation's headings for the letters the built-in Helvetica
// Bold lacks (CJK, Indian scripts, Arabic, Hebrew, Thai): an installed face, cut to the
// headings' letters, laid out from the story's archive.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "translate/pdf/body_html.h"

namespace oz::translate {

struct HeadingFace {
  std::string program;     // an OpenType program holding the headings' letters
  std::u32string letters;  // the letters it writes in place of Helvetica Bold, sorted
  std::u32string has;      // every heading letter its program has, sorted
  bool writes(char32_t c) const;
  // A run of one script goes to the face when Helvetica Bold lacks one of its letters and
  // the face has them all.
  bool takes(std::u32string_view run) const;
};

// None when the headings need no other face or no bold face that has them is installed
// (their letters then fall back to the regular faces).
std::optional<HeadingFace> heading_face(const Translations& translations, const std::string& lang);

// The style sheet's rules giving spans of class "hf" the face, its program named `file` in
// the story's archive.
std::string heading_face_css(const std::string& file);

}  // namespace oz::translate
