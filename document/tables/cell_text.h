// A cell's text rebuilt from the page's words, as the finder's callers rebuild it.
#pragma once

#include <string>
#include <vector>

#include "document/mupdf/page_frame.h"
#include "document/text/page_text.h"

namespace oz::tables {

// The words whose centre lies inside `cell`, in reading order (a word whose middle lies within
// the first word of a line joins that line; each line left to right), joined by single blanks.
std::string cell_text(const std::vector<Word>& words, const Rect& cell);

// The words cell_text takes, line by line, each line left to right.
std::vector<std::vector<const Word*>> cell_lines(const std::vector<Word>& words, const Rect& cell);
// Their text, as cell_text joins them.
std::string lines_text(const std::vector<std::vector<const Word*>>& lines);

}  // namespace oz::tables
