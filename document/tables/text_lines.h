// Words gathered into the page's visual lines, and each line into phrases: runs of words
// with no wider gap between them than a few spaces.
#pragma once

#include <string>
#include <vector>

#include "document/mupdf/page_frame.h"
#include "document/text/page_text.h"

namespace oz::tables {

struct Phrase {
  Rect box;
  bool ends_with_colon = false;  // a form's label
};

struct VisualLine {
  Rect box;
  double height = 0;  // the median word height
  std::vector<Phrase> phrases;  // left to right
  std::vector<Rect> words;      // left to right
  std::vector<std::string> texts;  // of the words
  bool any_digit = false;       // a heading line has none
  bool leaders = false;         // leader dots were left out of it (a table of contents)
};

// A gap between words wider than this share of the line's height separates phrases
// (a space is about a quarter of it, a table's column gap well over half).
inline constexpr double kPhraseGap = 0.6;

// Lines from top to bottom; words of other writing directions and fillers (leader dots,
// blanks drawn with underscores) are left out.
std::vector<VisualLine> visual_lines(const std::vector<const Word*>& words);

}  // namespace oz::tables
