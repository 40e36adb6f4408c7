/*
 * Turns a page's translation into typed blocks in two passes. The first pass tidies each line and
 * sorts it into heading, bullet, table row or plain line, gathering neighbours of one kind into an
 * open block that a blank line, a heading or another kind ends. The second pass turns doubtful
 * tables back into text, splits long lines into paragraphs, drops a closing page number and sets
 * each block's direction. Direction comes last because the earlier steps replace and split blocks.
 */
#include "translate/pdf/blocks.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <map>

#include "document/text/unicode_text.h"

namespace oz::translate {

namespace {

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      // CR LF counts as one break; read as two, it would add an empty line, and blocks() would end
      // the open block there.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines.push_back(std::move(line));
      line.clear();
    } else {
      line += c;
    }
  }
  // The rest after the last break is pushed even when empty, so an empty text gives one empty
  // line.
  lines.push_back(std::move(line));
  return lines;
}

void erase_all(std::string& s, std::string_view what) {
  // The search resumes at the place of the erasure, because the text behind it has moved up;
  // "****" goes in two steps. An empty `what` would match forever, so it must have at least one
  // character.
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at)) s.erase(at, what.size());
}

std::string tidy(std::string line) {
  erase_all(line, "**");
  erase_all(line, "__");
  return one_spaced_utf8(line);
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// "# text" to "## text" (up to six); level 0 for a line that is not a heading mark.
int heading_level(const std::string& line, std::string& text) {
  size_t hashes = 0;
  while (hashes < line.size() && line[hashes] == '#') ++hashes;
  if (hashes == 0 || hashes > 6) return 0;
  // A line of hashes alone is a heading with empty text. blocks() adds nothing for it but still
  // ends the open block.
  if (hashes == line.size()) {
    text.clear();
    return int(hashes);
  }
  if (line[hashes] != ' ') return 0;
  text = line.substr(hashes + 1);
  return int(hashes);
}

bool bullet_item(const std::string& line, std::string& item) {
  // The blank is part of the mark, so "-5" stays text, and a mark with nothing after it is not an
  // item.
  for (std::string_view mark : {"- ", "* ", "\u2022 ", "\u2013 "})
    if (starts_with(line, mark) && line.size() > mark.size()) {
      item = line.substr(mark.size());
      return true;
    }
  return false;
}

std::string trim_ascii(std::string_view s) { return std::string(trim_utf8(s)); }

// The cells of a table row; none when the line is not one.
std::vector<std::string> row_cells(const std::string& line) {
  // A row without " | " must be framed and hold a bar inside the frame: "|a|b|" has three bars and
  // passes, "|a|" has two and does not.
  size_t bars = std::count(line.begin(), line.end(), '|');
  bool framed = line.size() >= 2 && line.front() == '|' && line.back() == '|' && bars > 2;
  if (line.find(" | ") == std::string::npos && !framed) return {};
  // Outer bars are stripped so that the frame gives no empty cells: "| a | b |" becomes " a | b "
  // and then "a" and "b". An empty first cell survives when a blank stands between its bars, as in
  // "| | b |".
  size_t from = line.find_first_not_of('|'), to = line.find_last_not_of('|');
  std::string inner = from == std::string::npos ? std::string() : line.substr(from, to - from + 1);
  std::vector<std::string> cells;
  size_t start = 0;
  for (;;) {
    size_t bar = inner.find('|', start);
    cells.push_back(trim_ascii(std::string_view(inner).substr(start, bar == std::string::npos ? std::string::npos : bar - start)));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  if (cells.size() < 2) return {};
  return cells;
}

bool is_divider_cell(const std::string& cell) {
  std::string_view s = cell;
  // One colon at either end is allowed for alignment, and at least two hyphens must remain: ":--:"
  // passes, "-" does not and stays a cell with a dash.
  if (!s.empty() && s.front() == ':') s.remove_prefix(1);
  if (!s.empty() && s.back() == ':') s.remove_suffix(1);
  return s.size() >= 2 && s.find_first_not_of('-') == std::string_view::npos;
}

bool is_divider(const std::vector<std::string>& cells) {
  // Empty cells are passed over, but one real divider cell is required, so a row of empty cells is
  // kept as data.
  bool any = false;
  for (const auto& cell : cells) {
    if (cell.empty()) continue;
    if (!is_divider_cell(cell)) return false;
    any = true;
  }
  return any;
}

std::string joined(const std::vector<std::string>& parts, std::string_view between) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += between;
    out += parts[i];
  }
  return out;
}

// A table whose rows mostly share one number of cells; others are text with "|" in it.
bool true_table(const Block& table) {
  if (table.rows.size() < 2) return false;
  std::map<size_t, size_t> counts;
  size_t most = 0;
  for (const auto& row : table.rows) most = std::max(most, ++counts[row.size()]);
  // At least two thirds of the rows must agree. Cell counts 2, 2, 3 give 2 * 3 >= 3 * 2 and make a
  // table; 2, 2, 3, 4 give 6 against 8 and do not.
  return most * 3 >= table.rows.size() * 2;
}

// Counts code points rather than bytes, so PARAGRAPH means the same length in each script.
size_t letters_in(std::string_view line) { return utf8_to_u32(line).size(); }

std::vector<Block> split_paragraphs(const Block& lines) {
  std::vector<Block> out;
  Block run;
  auto flush = [&] {
    if (!run.items.empty()) out.push_back(std::move(run));
    run = Block();
  };
  for (const auto& line : lines.items) {
    if (letters_in(line) >= PARAGRAPH) {
      // Short lines collected so far go out before the long one, which keeps the order of the
      // text. Short lines in a row stay together in one block.
      flush();
      Block own;
      own.items = {line};
      out.push_back(std::move(own));
    } else {
      run.items.push_back(line);
    }
  }
  flush();
  return out;
}

}  // namespace

// Only the start of the note is compared, so its ending may vary. The note must be a block of its
// own: with another line in the same block it is not recognized.
bool is_cut_note(const Block& b) {
  constexpr std::string_view start = "[The translation of this page was cut short";
  return b.kind == Block::lines && b.items.size() == 1 && b.items[0].compare(0, start.size(), start) == 0;
}

namespace {

bool lone_number(const Block& b) {
  if (b.kind != Block::lines || b.items.size() != 1) return false;
  const std::string& s = b.items[0];
  // One to four ASCII digits and nothing else; "12" counts, "12345" and "- 12 -" do not.
  return !s.empty() && s.size() <= 4 && s.find_first_not_of("0123456789") == std::string::npos;
}

std::string block_words(const Block& b) {
  switch (b.kind) {
    case Block::heading: return b.text;
    case Block::table: {
      std::vector<std::string> cells;
      for (const auto& row : b.rows) cells.insert(cells.end(), row.begin(), row.end());
      return joined(cells, " ");
    }
    default: return joined(b.items, " ");
  }
}

}  // namespace

bool is_rtl(std::string_view text) {
  for (char32_t c : utf8_to_u32(text)) {
    int8_t type = u_charType(UChar32(c));
    bool letter = type == U_UPPERCASE_LETTER || type == U_LOWERCASE_LETTER || type == U_TITLECASE_LETTER ||
                  type == U_MODIFIER_LETTER || type == U_OTHER_LETTER;
    // Digits, punctuation and marks are passed over, so "(1)" before a Hebrew word does not make
    // the text left to right. The first letter decides alone, and a text without letters is left
    // to right.
    if (!letter) continue;
    return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
  }
  return false;
}

std::vector<Block> blocks(std::string_view translation) {
  std::vector<Block> found;
  Block current;
  bool open = false;
  auto end_block = [&] {
    if (open) found.push_back(std::move(current));
    current = Block();
    open = false;
  };
  auto join = [&](Block::Kind kind) {
    // Only a change of kind ends the open block here, so items, rows or lines that follow each
    // other gather in one.
    if (open && current.kind != kind) end_block();
    if (!open) {
      current.kind = kind;
      open = true;
    }
  };
  for (const std::string& raw : split_lines(translation)) {
    std::string line = tidy(raw);
    if (line.empty()) {
      end_block();
      continue;
    }
    std::string text;
    if (int level = heading_level(line, text)) {
      end_block();
      if (!text.empty()) {
        Block heading;
        heading.kind = Block::heading;
        // Levels 2 to 6 all become 2, as a block knows two sizes of heading.
        heading.level = level == 1 ? 1 : 2;
        heading.text = text;
        found.push_back(std::move(heading));
      }
      continue;
    }
    // Bullets are tested before rows, so "- a | b" is a list item and not a row of two cells.
    if (bullet_item(line, text)) {
      join(Block::list);
      current.items.push_back(text);
      continue;
    }
    std::vector<std::string> cells = row_cells(line);
    if (!cells.empty()) {
      // A divider is skipped without ending the block, so the header row and the rows below it
      // stay in one table.
      if (is_divider(cells)) continue;
      join(Block::table);
      current.rows.push_back(std::move(cells));
      continue;
    }
    join(Block::lines);
    current.items.push_back(line);
  }
  end_block();

  std::vector<Block> out;
  for (Block& b : found) {
    if (b.kind == Block::table && !true_table(b)) {
      Block text;
      // The bars are put back, since they were part of the text. The block is now of kind lines
      // and so passes through split_paragraphs like other text.
      for (const auto& row : b.rows) text.items.push_back(joined(row, " | "));
      b = std::move(text);
    }
    if (b.kind == Block::lines) {
      for (Block& part : split_paragraphs(b)) out.push_back(std::move(part));
    } else {
      out.push_back(std::move(b));
    }
  }
  // The page's own number, also when the cut-short note follows it.
  size_t last = out.size() - (!out.empty() && is_cut_note(out.back()) ? 1 : 0);
  // With five blocks and the note last, `last` is 4 and out[3] is tested. The test last > 0 covers
  // an empty page and a page holding the note alone.
  if (last > 0 && lone_number(out[last - 1])) out.erase(out.begin() + long(last - 1));
  for (Block& b : out) b.rtl = is_rtl(block_words(b));
  return out;
}

}  // namespace oz::translate
