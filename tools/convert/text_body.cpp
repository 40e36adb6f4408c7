#include "tools/convert/text_body.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "base/text.h"

namespace oz {

namespace {

// The layout walks all a piece of markup holds for every page it places, so markup is kept in
// pieces of a few pages' worth, cut after a paragraph, heading or table ends.
constexpr size_t PIECE_BYTES = 32 << 10;

// Where the piece that has grown past its size can be cut, looking only at what was just added
// so that a long stretch without an end is not searched again and again.
size_t piece_cut(const std::string& html, size_t from) {
  for (size_t at = html.find("</", std::max(from, PIECE_BYTES)); at != std::string::npos; at = html.find("</", at + 2))
    for (std::string_view end : {"</table>", "</p>", "</h2>", "</h3>", "</ul>", "</ol>"})
      if (html.compare(at, end.size(), end) == 0) return at + end.size();
  return std::string::npos;
}

// A cell longer than this goes on in the rows under it, so no row outgrows a page and a long
// cell costs what as many short ones do.
constexpr size_t CELL_PART_BYTES = 2000;

// Where the part of `text` from `start` ends: after a space near the size when there is one,
// else at a letter's start.
size_t part_end(const std::string& text, size_t start) {
  if (text.size() - start <= CELL_PART_BYTES) return text.size();
  size_t end = start + CELL_PART_BYTES;
  for (size_t space = end; space > end - CELL_PART_BYTES / 4; --space)
    if (std::isspace(static_cast<unsigned char>(text[space]))) return space + 1;
  while (end > start && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return end;
}

// The row as one or more rows, its long cells going on in the rows after the first.
void add_row_parts(TableRows& out, const std::vector<std::string>& cells) {
  std::vector<size_t> at(cells.size(), 0);
  for (bool more = true; more;) {
    std::vector<std::string>& part = out.emplace_back(cells.size());
    more = false;
    for (size_t c = 0; c < cells.size(); ++c) {
      size_t end = part_end(cells[c], at[c]);
      part[c] = cells[c].substr(at[c], end - at[c]);
      at[c] = end;
      more = more || at[c] < cells[c].size();
    }
  }
}

bool blank(const std::vector<std::string>& row) {
  for (const auto& cell : row)
    if (cell.find_first_not_of(" \t\r\n") != std::string::npos) return false;
  return true;
}

}  // namespace

void add_html(TextBody& body, const std::string& html) {
  if (html.empty()) return;
  if (body.empty() || body.back().is_table()) body.emplace_back();
  size_t from = body.back().html.size() > 8 ? body.back().html.size() - 8 : 0;
  body.back().html += html;
  while (body.back().html.size() > PIECE_BYTES) {
    std::string& last = body.back().html;
    size_t cut = piece_cut(last, from);
    if (cut == std::string::npos || cut == last.size()) break;
    std::string rest = last.substr(cut);
    last.resize(cut);
    body.emplace_back().html = std::move(rest);
    from = 0;
  }
}

void add_table(TextBody& body, const TableRows& rows, const std::string& note) {
  TableRows kept;
  for (const auto& row : rows)
    if (!blank(row)) add_row_parts(kept, row);
  if (kept.empty()) return;
  body.push_back(BodyPart{"", std::move(kept)});
  if (!note.empty()) add_html(body, "<p class=\"note\">" + html_escape(note) + "</p>");
}

}  // namespace oz
