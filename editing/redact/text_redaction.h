// Where a word selection's letters are taken out (thin bands, one per line) and where its
// black box goes, from the page's raw characters.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "document/mupdf/page_frame.h"
#include "document/text/page_text.h"

namespace oz {

struct WordRedaction {
  std::vector<Rect> bands;  // one per text line, in the order the lines were first met
  Rect box;                 // over the letters' ink, as wide as the area and no taller
};

// Null when no letter's centre lies in the area, or when a counted line is not written
// left to right (the caller then blacks the area out whole). The page's text is read once
// by the caller for all its areas: reading it takes far longer than looking through it.
std::optional<WordRedaction> text_redaction(const PageText& text, Rect area);

// The words of each line whose letters' centres lie in the area, as read (spaces between
// them kept), in reading order: what blacking out the area takes off the page.
std::vector<std::string> words_in(const PageText& text, Rect area);

}  // namespace oz
