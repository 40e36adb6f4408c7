// Search over a document's text: a query's words, taken literally and joined by any run of
// white space, matched over each page's characters, with the hits' boxes and a snippet.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "document/mupdf/page_frame.h"
#include "document/text/page_text.h"

namespace oz {

class PdfModel;

inline constexpr size_t MAX_HITS = 2000;

struct SearchOptions {
  bool match_case = false;
  bool whole_words = false;
  // Asked before every page; true ends the search with the hits found so far.
  std::function<bool()> stopped = nullptr;
  // Told of each page whose text took too long to read (PageTooSlow): the search goes on
  // without it. Unset, the search fails there.
  std::function<void(int page)> left_out = nullptr;
};

struct Snippet {
  std::string before, match, after;
};

struct SearchHit {
  int page = 0;
  std::vector<Rect> rects;  // display points, one per line the match touches
  std::optional<Snippet> snippet;
};

// At most MAX_HITS hits in page order; none for an empty (or blank) text.
std::vector<SearchHit> search_document(const PdfModel& model, std::string_view text, SearchOptions options);

// The page as one text: every character with its line (from 1) and box, and after each line
// one space that has no box.
struct PageChars {
  std::u32string text;
  std::vector<int> line;
  std::vector<std::optional<Rect>> box;  // page space
};
PageChars page_chars(const PageText& text);

// The matches of the query in the text as [start, end) ranges, left to right, not overlapping.
std::vector<std::pair<size_t, size_t>> find_matches(std::u32string_view text, std::u32string_view query,
                                                    SearchOptions options);

// Up to 40 characters on each side of the match, cut at a space with "…" where cut.
Snippet snippet(std::u32string_view text, size_t start, size_t end);

// One rectangle per line the match touches (page space), in the order the lines appear.
std::vector<Rect> match_rects(const PageChars& chars, size_t start, size_t end);

}  // namespace oz
