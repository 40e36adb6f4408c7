#include "tools/convert/table_html.h"

#include <algorithm>
#include <cstdio>

#include "tools/convert/text_read.h"

namespace oz {

namespace {

constexpr double TEXT_WIDTH = 595 - 2 * 54;       // the page's text area, in points
constexpr double WIDE_TEXT_WIDTH = 842 - 2 * 54;  // the same on a landscape page
constexpr double SMALLEST_FONT = 4.5;             // before words are broken in a wide table
constexpr double BORDER = 0.5;

// Advance widths of the sans-serif face for printable ASCII, in thousandths of an em;
// anything else counts as a whole em so that an estimate never falls short.
constexpr short ASCII_WIDTHS[95] = {
    278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278, 556, 556, 556,
    556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556, 1015, 667, 667, 722, 722, 667,
    611, 778, 722, 278, 500, 667, 556, 833, 722, 778, 667, 778, 722, 667, 611, 722, 667, 944, 667,
    667, 611, 278, 278, 278, 469, 556, 333, 556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500,
    222, 833, 556, 556, 556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584};

// How the cells of one table are drawn: every column the same width (the layout gives a
// table's columns equal shares), the type smaller as columns get many. The layout draws a
// cell's side padding as a second border line, so the words keep off the borders by a
// no-break space at each end instead.
constexpr double INSET_EM = 2 * 0.278;

struct Look {
  double font = 9.5, pad_y = 2, width = TEXT_WIDTH, area = TEXT_WIDTH;
  size_t columns = 1;
  bool landscape() const { return area > TEXT_WIDTH; }
  double text_width() const { return width / double(columns) - INSET_EM * font - BORDER; }
};

size_t utf8_step(const std::string& s, size_t i) {
  unsigned char c = s[i];
  size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  return std::min(n, s.size() - i);
}

double em_width(const std::string& s, size_t i, size_t n) {
  unsigned char c = s[i];
  return n == 1 && c >= 32 && c < 127 ? ASCII_WIDTHS[c - 32] / 1000.0 : 1.0;
}

// The widest word and the whole text, in ems.
std::pair<double, double> measure(const std::string& text) {
  double word = 0, widest = 0, all = 0;
  for (size_t i = 0; i < text.size();) {
    size_t n = utf8_step(text, i);
    double w = em_width(text, i, n);
    all += w;
    word = std::isspace((unsigned char)text[i]) ? 0 : word + w;
    widest = std::max(widest, word);
    i += n;
  }
  return {widest, all};
}

// The escaped text with a zero-width space wherever a word would outgrow the cell, so the
// layout wraps it there instead of letting it run into the next cell.
std::string fitted(const std::string& text, double width_em) {
  std::string out;
  double word = 0;
  for (size_t i = 0; i < text.size();) {
    size_t n = utf8_step(text, i);
    double w = em_width(text, i, n);
    if (std::isspace((unsigned char)text[i])) {
      word = 0;
    } else {
      if (word > 0 && word + w > width_em) {
        out += "\u200B";
        word = 0;
      }
      word += w;
    }
    out += html_escape(std::string_view(text).substr(i, n));
    i += n;
  }
  return out;
}

Look look_for(const std::vector<const std::vector<std::string>*>& rows) {
  Look look;
  for (const auto* row : rows) look.columns = std::max(look.columns, row->size());
  if (look.columns > 8) {
    look.font = std::max(6.0, 9.5 * 8 / double(look.columns));
    look.pad_y = 1;
  }
  double widest = 0, longest_word = 0;
  for (const auto* row : rows)
    for (const auto& cell : *row) {
      auto [word, all] = measure(cell);
      widest = std::max(widest, all);
      longest_word = std::max(longest_word, word);
    }
  // Words are broken only when a landscape page at a smaller size can't hold them whole.
  auto whole_words_at = [&](double font) { return double(look.columns) * ((longest_word + INSET_EM) * font + BORDER); };
  if (whole_words_at(look.font) > TEXT_WIDTH) {
    look.area = WIDE_TEXT_WIDTH;
    double fitting = (WIDE_TEXT_WIDTH / double(look.columns) - BORDER) / (longest_word + INSET_EM);
    look.font = std::clamp(fitting, SMALLEST_FONT, look.font);
    look.pad_y = 1;
  }
  // A table whose cells are all short takes only the width it needs.
  double natural = double(look.columns) * ((widest + INSET_EM) * look.font + BORDER);
  look.width = std::clamp(natural, std::min(look.area, 120.0), look.area);
  return look;
}

std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", v);
  return text;
}

// `goes_on`: the row's cells go on in the next row, so the line between them is left out.
std::string row_table(const std::vector<std::string>& cells, const Look& look, bool first, bool last,
                      bool goes_on = false) {
  std::string cls = std::string("row") + (look.landscape() ? " " + std::string(WIDE_TABLE_CLASS) : "") +
                    (first ? " first" : " more") + (last ? " last" : "") + (goes_on ? " on" : "");
  std::string html = "<table class=\"" + cls + "\" style=\"width:" + number(look.width) + "pt;font-size:" +
                     number(look.font) + "pt\"><tr>";
  std::string pad = look.pad_y == 2 ? "" : " style=\"padding:" + number(look.pad_y) + "pt 0\"";
  double width_em = std::max(1.0, look.text_width() / look.font);
  for (size_t c = 0; c < look.columns; ++c) {
    bool words = c < cells.size() && !cells[c].empty();
    html += "<td" + pad + ">" + (words ? "\u00A0" + fitted(cells[c], width_em) + "\u00A0" : "") + "</td>";
  }
  return html + "</tr></table>";
}

// A cell longer than this goes on in the rows under it, so no row outgrows a page or two
// and the layout can break between them.
constexpr size_t CELL_PART_BYTES = 2000;

// Where the first part of `text` from `start` ends: after a space near the size when there
// is one, else at a letter's start.
size_t part_end(const std::string& text, size_t start) {
  if (text.size() - start <= CELL_PART_BYTES) return text.size();
  size_t end = start + CELL_PART_BYTES;
  for (size_t space = end; space > end - CELL_PART_BYTES / 4; --space)
    if (std::isspace(static_cast<unsigned char>(text[space]))) return space + 1;
  while (end > start && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return end;
}

// The row as one or more rows, its long cells going on in the rows after the first.
std::vector<std::vector<std::string>> row_parts(const std::vector<std::string>& cells) {
  std::vector<std::vector<std::string>> parts;
  std::vector<size_t> at(cells.size(), 0);
  for (bool more = true; more;) {
    std::vector<std::string>& part = parts.emplace_back(cells.size());
    more = false;
    for (size_t c = 0; c < cells.size(); ++c) {
      size_t end = part_end(cells[c], at[c]);
      part[c] = cells[c].substr(at[c], end - at[c]);
      at[c] = end;
      more = more || at[c] < cells[c].size();
    }
  }
  return parts;
}

}  // namespace

std::string table_html(const std::vector<std::vector<std::string>>& rows, const std::string& note) {
  std::vector<const std::vector<std::string>*> kept;
  for (const auto& row : rows) {
    bool blank = true;
    for (const auto& cell : row)
      if (cell.find_first_not_of(" \t\r\n") != std::string::npos) blank = false;
    if (!blank) kept.push_back(&row);
  }
  if (kept.empty()) return "";
  Look look = look_for(kept);
  std::string html;
  for (size_t r = 0; r < kept.size(); ++r) {
    auto parts = row_parts(*kept[r]);
    for (size_t k = 0; k < parts.size(); ++k)
      html += row_table(parts[k], look, r == 0 && k == 0, r + 1 == kept.size() && k + 1 == parts.size() && note.empty(),
                        k + 1 < parts.size());
  }
  if (!note.empty()) {
    Look whole = look;
    whole.columns = 1;
    double natural = (measure(note).second + INSET_EM) * whole.font + BORDER + 2;
    whole.width = std::clamp(natural, look.width, look.area);
    html += row_table({note}, whole, false, true);
  }
  return html;
}

}  // namespace oz
