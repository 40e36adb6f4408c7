#include "ai/docprep/page_text.h"

#include <algorithm>

#include "ai/docprep/text_checks.h"
#include "base/log.h"
#include "base/text.h"
#include "document/tables/cell_text.h"
#include "document/text/plain_text.h"
#include "document/text/unicode_text.h"

namespace oz::ai {

namespace {

struct TablePiece {
  Rect box;
  std::string markdown;
  bool placed = false;
};

std::string markdown_row(const std::vector<std::string>& cells) {
  std::string line = "|";
  for (const auto& cell : cells) line += " " + cell + " |";
  return line;
}

std::string block_text(const TextBlock& block) {
  std::string text;
  for (size_t i = 0; i < block.lines.size(); ++i) {
    if (i) text += '\n';
    for (const auto& span : block.lines[i].spans) text += span.text;
  }
  return u32_to_utf8(oz::trim(utf8_to_u32(text)));
}

double area(const Rect& r) { return std::max(0.0, r.x1 - r.x0) * std::max(0.0, r.y1 - r.y0); }

Rect intersection(const Rect& a, const Rect& b) {
  return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// The first table with Markdown that covers at least half of the block.
TablePiece* owner_of(const Rect& block, std::vector<TablePiece>& tables) {
  double block_area = std::max(area(block), 1e-6);
  for (auto& table : tables) {
    if (table.markdown.empty()) continue;
    Rect common = intersection(table.box, block);
    if (common.x1 <= common.x0 || common.y1 <= common.y0) continue;
    if (area(common) >= 0.5 * block_area) return &table;
  }
  return nullptr;
}

std::vector<TablePiece> table_pieces(pdf_page* page, const std::vector<Word>& words) {
  std::vector<TablePiece> pieces;
  for (const auto& table : find_tables(page, words)) {
    if (table.rows.size() < 2 || table.columns < 2) continue;
    pieces.push_back({table.bbox, table_markdown(table, words)});
  }
  return pieces;
}

}  // namespace

std::string table_markdown(const FoundTable& table, const std::vector<Word>& words) {
  std::vector<std::vector<std::string>> rows;
  size_t width = 0;
  for (const auto& row : table.rows) {
    std::vector<std::string> cells;
    bool any = false;
    for (const auto& cell : row) {
      std::string text = cell ? tables::cell_text(words, *cell) : std::string();
      std::replace(text.begin(), text.end(), '|', '/');
      any = any || !text.empty();
      cells.push_back(std::move(text));
    }
    if (!any) continue;
    width = std::max(width, cells.size());
    rows.push_back(std::move(cells));
  }
  if (rows.size() < 2) return {};
  for (auto& row : rows) row.resize(width);
  std::string out = markdown_row(rows[0]) + "\n|";
  for (size_t c = 0; c < width; ++c) out += "---|";
  for (size_t r = 1; r < rows.size(); ++r) out += "\n" + markdown_row(rows[r]);
  return out;
}

std::string page_text_for_ai(pdf_page* page) { return page_text_for_ai(page, page_plain_text(page)); }

std::string page_text_for_ai(pdf_page* page, const std::string& plain) {
  if (!looks_tabular(plain)) return plain;
  PageText text = read_page_text(page);
  std::vector<Word> words = page_words(text);
  std::vector<TablePiece> tables;
  try {
    tables = table_pieces(page, words);
  } catch (const std::exception& e) {
    log().warning(std::string("table finder failed: ") + e.what());
    return plain;
  }
  if (tables.empty()) return plain;
  std::vector<std::string> pieces;
  for (const auto& block : text.blocks) {
    TablePiece* table = owner_of(block.bbox, tables);
    if (!table) {
      pieces.push_back(block_text(block));
    } else if (!table->placed) {
      table->placed = true;
      pieces.push_back(table->markdown);
    }
  }
  for (auto& table : tables)
    if (!table.placed && !table.markdown.empty()) pieces.push_back(table.markdown);
  std::string out;
  for (const auto& piece : pieces) {
    if (piece.empty()) continue;
    if (!out.empty()) out += '\n';
    out += piece;
  }
  return out;
}

}  // namespace oz::ai
