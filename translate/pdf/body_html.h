// The body of the translated PDF's layout, as HTML, and the same in the pieces the page flow
// lays out (text tables are laid out by us, not by the story).
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "translate/pdf/picture_places.h"

namespace oz::translate {

using Translations = std::map<int, std::string>;               // by page index
using PicturesByPage = std::map<int, std::vector<PicturePlace>>;  // by page index

// The style sheet of the layout. "Page n" markers start a new page: the flow sees to that.
extern const char* const BODY_STYLE;

struct BodyPiece {
  bool new_page = false;  // a page marker starts it
  std::string html;       // story HTML, when not a table
  bool is_table = false;
  std::vector<std::vector<std::string>> cells;  // a table's rows of cell HTML, in reading order
  bool rtl = false;
};

// Each text passes through `text` (break points) before it is escaped.
using TextHook = std::function<std::string(std::string_view)>;
// Whether a heading's run of one script (with its blanks and marks) is written in the
// headings' own face (in a span of class "hf"), so a word never mixes two faces.
using FaceLetters = std::function<bool(std::u32string_view run)>;
// The body's runs the body face takes go in spans of class "bf".
std::vector<BodyPiece> body_pieces(const Translations& translations, const PicturesByPage& pictures,
                                   const TextHook& text = nullptr, const FaceLetters& heading_face = nullptr,
                                   const FaceLetters& body_face = nullptr);

// The whole body as HTML.
std::string html(const Translations& translations, const PicturesByPage& pictures);

}  // namespace oz::translate
