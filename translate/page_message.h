// The texts of a translation job: neighbouring excerpts, the page message, notes, progress.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "base/record.h"

namespace oz::translate {

// The start of the text, at most n characters, cut back to a word end past its middle.
std::string head(std::string_view text, size_t n);
// The end of the text, at most n characters, starting at a word past its first part.
std::string tail(std::string_view text, size_t n);

struct PageMessage {
  int index = 0;       // page index from 0
  std::string name;    // the document's file name
  std::string language;
  std::string notes;   // empty without notes
  std::string before;  // tail of the page before; empty for none
  std::string after;   // head of the page after; empty for none
  bool before_sent = false;  // the page before goes in this same job
  bool picture = false;      // the page goes as a picture
};

// The one user message of a page request, its parts joined by blank lines.
std::string page_message(const Record& section, const PageMessage& page);

// The notes answer trimmed and cut to `limit` characters at a line end.
std::string trim_notes(std::string_view answer, size_t limit);

// The job's progress while these pages are under way.
std::string translating_line(const std::set<int>& under_way, int done, int sent);

}  // namespace oz::translate
