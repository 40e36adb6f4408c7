// The regular face for the body's runs of one script that the layout's own serif (Charis SIL,
// built in) writes only in part (Greek, Vietnamese): MuPDF's built-in Noto Serif, so a word
// keeps one face instead of taking each letter from wherever it is found.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "translate/pdf/body_html.h"

namespace oz::translate {

struct BodyFace {
  std::string program;  // the face's font program
  std::u32string lacks;  // the translations' letters Charis SIL has no glyph for, sorted
  std::u32string has;    // the translations' letters the face has, sorted
  // A run of one script goes to the face when Charis SIL lacks one of its letters and the
  // face has them all.
  bool takes(std::u32string_view run) const;
};

// None when Charis SIL has every letter the face could take.
std::optional<BodyFace> body_face(const Translations& translations);

// The style sheet's rules giving spans of class "bf" the face, its program named `file` in
// the story's archive.
std::string body_face_css(const std::string& file);

}  // namespace oz::translate
