// Which pages of a document go to an AI, and how they are written for it.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace oz::ai {

// Sorted page indexes from 0 as 1-based ranges: [0, 1, 2, 5] gives "1-3, 6"; [] gives "".
std::string page_ranges(const std::vector<int>& pages);

// The document as the AI receives it: a document tag with the name and the total page count,
// then each listed page in a page tag with its trimmed text.
std::string document_block(const std::vector<std::string>& texts, const std::vector<int>& pages,
                           std::string_view name);

struct PagePick {
  std::vector<int> pages;  // in page order
  bool partial = false;    // not every page was chosen
  // A page that alone is longer than the budget and was chosen anyway: the caller cuts its
  // text to the budget's length.
  std::optional<int> clipped;
};

// The pages that fit `budget` characters: spread evenly for the overview modes and blank
// queries, else ranked by how well they match the query's words.
PagePick pick_pages(const std::vector<std::string>& texts, std::string_view query, std::string_view mode,
                    int budget, const std::set<std::string>& stop_words);

}  // namespace oz::ai
