// A page's translation as blocks: the marks the AI is asked to use ("# ", "- ", "a | b")
// made into headings, lists and tables; other lines kept as paragraphs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace oz::translate {

inline constexpr size_t PARAGRAPH = 80;  // a line at least this long is a paragraph of its own

struct Block {
  enum Kind { heading, list, table, lines } kind = lines;
  int level = 0;                               // heading: 1 or 2
  std::string text;                            // heading
  std::vector<std::string> items;              // list items, or the lines of a paragraph
  std::vector<std::vector<std::string>> rows;  // table
  bool rtl = false;
  bool operator==(const Block&) const = default;
};

std::vector<Block> blocks(std::string_view translation);

// Whether the block is the note that ends a page cut short.
bool is_cut_note(const Block& b);

// Whether the first letter of the text belongs to a right-to-left script.
bool is_rtl(std::string_view text);

}  // namespace oz::translate
