// Pieces of HTML (a table's cells) in one story, placed one at a time, each from the top of
// an area of its own. A story loads its fonts anew and measures their glyphs: a story for
// each piece would do that for every cell.
#pragma once

#include <mupdf/fitz.h>

#include <string>
#include <vector>

#include "document/layout/story.h"

namespace oz::layout {

class PieceStory {
 public:
  PieceStory(const std::vector<const std::string*>& pieces, const std::string& css, const std::string& body_attributes,
             fz_archive* archive = nullptr);

  size_t size() const { return count_; }
  // Places the next piece `w` wide, with room for all of it below; how high it is.
  float place_next(float w);
  // What the piece last placed draws, or the width of its ink. A story goes on from where
  // it was last drawn: a piece not drawn is drawn for nothing before the next is placed.
  DisplayListPtr drawing();
  float ink_width();
  // The next piece placed is the first again.
  void restart();

 private:
  StoryPtr story_;
  size_t count_;
  size_t next_ = 0;
  bool drawn_ = true;
};

}  // namespace oz::layout
