// A page's text as an AI reads it: MuPDF's plain text, with tables written as Markdown rows
// where their text blocks stood, so values stay under their headings.
#pragma once

#include <string>
#include <vector>

#include "document/mupdf/mu_handles.h"
#include "document/table_finder.h"
#include "document/text/page_text.h"

namespace oz::ai {

// The table as Markdown ("| a | b |", "|---|---|", rows), cells from the words whose centre
// lies inside them, "|" written "/"; empty when fewer than 2 rows hold any text.
std::string table_markdown(const FoundTable& table, const std::vector<Word>& words);

// Plain text for pages that don't look tabular or hold no table; a failing table finder is
// logged and gives the plain text too.
std::string page_text_for_ai(pdf_page* page);
// The same with the page's plain text already read.
std::string page_text_for_ai(pdf_page* page, const std::string& plain);

}  // namespace oz::ai
