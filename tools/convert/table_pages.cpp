#include "tools/convert/table_pages.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <numeric>

#include "base/text.h"
#include "document/layout/piece_story.h"
#include "document/layout/story.h"

namespace oz {

namespace {

constexpr float MEASURE_FONT = 10;    // cells are measured once at this size and scaled
constexpr float SMALLEST_FONT = 4.5;  // before columns are split into bands
constexpr float SPARE = 1;            // a point against rounding
constexpr float LINE = 1.3f;          // line height, in ems
constexpr size_t CELLS_A_STORY = 100;  // a story goes over every cell before the one it places

// Advance widths of the sans-serif face for printable ASCII, in thousandths of an em;
// anything else counts as a whole em so that a break is never late.
constexpr short ASCII_WIDTHS[95] = {
    278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278, 556, 556, 556,
    556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556, 1015, 667, 667, 722, 722, 667,
    611, 778, 722, 278, 500, 667, 556, 833, 722, 778, 667, 778, 722, 667, 611, 722, 667, 944, 667,
    667, 611, 278, 278, 278, 469, 556, 333, 556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500,
    222, 833, 556, 556, 556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584};

std::string css(float font) {
  char text[160];
  std::snprintf(text, sizeof text,
                "body { font-family: sans-serif; font-size: %.2fpt; line-height: %.2f; color: #1f2328; margin: 0 } p { margin: 0 }",
                font, LINE);
  return text;
}

float pad_x(float font) { return 0.3f * font; }
float pad_y(float font) { return 0.2f * font; }

size_t utf8_step(const std::string& s, size_t i) {
  unsigned char c = s[i];
  size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  return std::min(n, s.size() - i);
}

// The cell as HTML, lines kept; with `width_em`, a zero-width space wherever a word would
// outgrow it, so the layout wraps the word there rather than running into the next cell.
std::string cell_html(const std::string& text, float width_em = 0) {
  std::string out;
  float word = 0;
  for (size_t i = 0; i < text.size();) {
    size_t n = utf8_step(text, i);
    unsigned char c = text[i];
    if (c == '\n') {
      out += "<br/>";
      word = 0;
    } else if (std::isspace(c)) {
      out += ' ';
      word = 0;
    } else {
      float w = n == 1 && c >= 32 && c < 127 ? ASCII_WIDTHS[c - 32] / 1000.0f : 1.0f;
      if (width_em > 0 && word > 0 && word + w > width_em) {
        out += "\u200B";
        word = 0;
      }
      word += w;
      out += html_escape(std::string_view(text).substr(i, n));
    }
    i += n;
  }
  return out;
}

// The widest line of text the drawing shows, by its letters' advances, clipped or not.
float widest_line(fz_display_list* drawing) {
  float widest = 0;
  mu_try([&](fz_context* ctx) noexcept {
    fz_stext_page* text = nullptr;
    fz_device* dev = nullptr;
    fz_var(text);
    fz_var(dev);
    fz_try(ctx) {
      text = fz_new_stext_page(ctx, fz_infinite_rect);
      dev = fz_new_stext_device(ctx, text, nullptr);
      fz_run_display_list(ctx, drawing, dev, fz_identity, fz_infinite_rect, nullptr);
      fz_close_device(ctx, dev);
      for (fz_stext_block* block = text->first_block; block; block = block->next)
        if (block->type == FZ_STEXT_BLOCK_TEXT)
          for (fz_stext_line* line = block->u.t.first_line; line; line = line->next)
            widest = std::max(widest, line->bbox.x1 - line->bbox.x0);
    }
    fz_always(ctx) {
      fz_drop_device(ctx, dev);
      fz_drop_stext_page(ctx, text);
    }
    fz_catch(ctx) fz_rethrow(ctx);
  });
  return widest;
}

struct Cell {
  size_t row, column;
  float whole = 0, word = 0;  // its ink on one line, and its widest word, at MEASURE_FONT
};

struct Measured {
  size_t columns = 0;
  std::vector<Cell> cells;         // the filled ones, row by row
  std::vector<float> whole, word;  // the widest of each column's cells
};

// Letters, digits and the marks inside numbers: the layout never breaks a line in them.
bool unbreakable(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return std::isalnum((unsigned char)c) || c == '.' || c == ','; });
}

// The widest line of each of the cells `which`, placed `width` wide.
template <class Found>
void measure_each(const std::vector<std::string>& html, const std::vector<size_t>& which, float width, Found found) {
  for (size_t from = 0; from < which.size(); from += CELLS_A_STORY) {
    size_t to = std::min(which.size(), from + CELLS_A_STORY);
    std::vector<const std::string*> group;
    for (size_t k = from; k < to; ++k) group.push_back(&html[which[k]]);
    layout::PieceStory story(group, css(MEASURE_FONT), "");
    for (size_t k = from; k < to; ++k) {
      story.place_next(width);
      found(which[k], widest_line(story.drawing().get()));
    }
  }
}

Measured measure(const TableRows& rows) {
  Measured m;
  for (const auto& row : rows) m.columns = std::max(m.columns, row.size());
  std::vector<std::string> html;
  for (size_t r = 0; r < rows.size(); ++r)
    for (size_t c = 0; c < rows[r].size(); ++c)
      if (rows[r][c].find_first_not_of(" \t\r\n") != std::string::npos) {
        m.cells.push_back({r, c});
        html.push_back(cell_html(rows[r][c]));
      }
  std::vector<size_t> all(m.cells.size()), breakable;
  for (size_t k = 0; k < m.cells.size(); ++k) {
    all[k] = k;
    if (!unbreakable(rows[m.cells[k].row][m.cells[k].column])) breakable.push_back(k);
  }
  measure_each(html, all, 20000, [&](size_t k, float w) { m.cells[k].whole = m.cells[k].word = w; });
  measure_each(html, breakable, 1, [&](size_t k, float w) { m.cells[k].word = w; });  // a line for each word
  m.whole.assign(m.columns, 0);
  m.word.assign(m.columns, 0);
  for (const Cell& cell : m.cells) {
    m.whole[cell.column] = std::max(m.whole[cell.column], cell.whole);
    m.word[cell.column] = std::max(m.word[cell.column], cell.word);
  }
  return m;
}

float column_width(float measured, float font) { return measured * font / MEASURE_FONT + 2 * pad_x(font) + SPARE; }

// How wide the columns are when no word of theirs is broken.
float words_width(const Measured& m, const std::vector<size_t>& columns, float font) {
  float sum = 0;
  for (size_t c : columns) sum += column_width(m.word[c], font);
  return sum;
}

// The size at which the columns' words just fit `width`.
float fitting_font(const Measured& m, const std::vector<size_t>& columns, float width) {
  float ems = 0;
  for (size_t c : columns) ems += m.word[c] / MEASURE_FONT + 2 * pad_x(1);
  return (width - SPARE * float(columns.size())) / ems;
}

float first_font(size_t columns) { return columns > 8 ? std::max(6.0f, 9.5f * 8 / float(columns)) : 9.5f; }

struct Plan {
  float font;
  std::vector<std::vector<size_t>> bands;
};

// Bands of columns that fit `width` at `font`, the first column repeated in each when it is narrow.
std::vector<std::vector<size_t>> bands_of(const Measured& m, float font, float width) {
  bool repeat = m.columns > 1 && column_width(m.word[0], font) <= width / 3;
  std::vector<std::vector<size_t>> bands;
  std::vector<size_t> band = {0};
  size_t own = 1;
  for (size_t c = 1; c < m.columns; ++c) {
    band.push_back(c);
    if (words_width(m, band, font) > width && own > 0) {
      band.pop_back();
      bands.push_back(band);
      band = repeat ? std::vector<size_t>{0, c} : std::vector<size_t>{c};
      own = 0;
    }
    ++own;
  }
  bands.push_back(band);
  return bands;
}

Plan plan_for(const Measured& m, float width) {
  std::vector<size_t> all(m.columns);
  std::iota(all.begin(), all.end(), size_t(0));
  float font = first_font(m.columns);
  if (words_width(m, all, font) <= width) return {font, {all}};
  float fitting = fitting_font(m, all, width);
  if (fitting >= SMALLEST_FONT) return {std::min(fitting, font), {all}};
  return {font, bands_of(m, font, width)};
}

// Columns as wide as their cells want when they fit; else each keeps its widest word and
// they share the rest by how much more they want.
std::vector<float> band_widths(const Measured& m, const std::vector<size_t>& band, float font, float width) {
  std::vector<float> least, wanted;
  for (size_t c : band) {
    least.push_back(column_width(m.word[c], font));
    wanted.push_back(column_width(m.whole[c], font));
  }
  float least_sum = std::accumulate(least.begin(), least.end(), 0.0f);
  float wanted_sum = std::accumulate(wanted.begin(), wanted.end(), 0.0f);
  if (wanted_sum <= width) return wanted;
  if (least_sum > width) return layout::column_widths(least, width);
  std::vector<float> out = least;
  for (size_t j = 0; j < band.size(); ++j) out[j] += (width - least_sum) * (wanted[j] - least[j]) / (wanted_sum - least_sum);
  return out;
}

struct BandCell {
  size_t row, slot;
  const Cell* cell;
};

// `cut` gets the cells, row by row, that were taller than a page.
layout::LaidTable lay_band(const TableRows& rows, const Measured& m, const std::vector<size_t>& band, float font,
                           float width, const layout::TableLook& look, float most_height,
                           std::vector<std::vector<bool>>& cut) {
  layout::LaidTable laid;
  laid.columns = band_widths(m, band, font, width);
  std::vector<int> slot_of(m.columns, -1);
  for (size_t j = 0; j < band.size(); ++j) slot_of[band[j]] = int(j);
  std::vector<BandCell> cells;
  for (const Cell& cell : m.cells)
    if (slot_of[cell.column] >= 0) cells.push_back({cell.row, size_t(slot_of[cell.column]), &cell});
  laid.rows.resize(rows.size());
  for (auto& row : laid.rows) {
    row.cells.resize(band.size());
    row.height = font * LINE;
  }
  float most = std::max(1.0f, most_height - 2 * look.pad_y);
  for (size_t from = 0; from < cells.size(); from += CELLS_A_STORY) {
    size_t to = std::min(cells.size(), from + CELLS_A_STORY);
    std::vector<std::string> html;
    for (size_t k = from; k < to; ++k) {
      const BandCell& at = cells[k];
      float inner = laid.columns[at.slot] - 2 * look.pad_x;
      bool fits = at.cell->word * font / MEASURE_FONT + SPARE <= inner + 0.01f;
      html.push_back(cell_html(rows[at.row][at.cell->column], fits ? 0 : inner / font));
    }
    std::vector<const std::string*> group;
    for (const auto& h : html) group.push_back(&h);
    layout::PieceStory story(group, look.cell_css, "");
    for (size_t k = from; k < to; ++k) {
      const BandCell& at = cells[k];
      float inner = std::max(1.0f, laid.columns[at.slot] - 2 * look.pad_x);
      float height = story.place_next(inner);
      layout::DisplayListPtr drawing;
      if (height <= most) {
        drawing = story.drawing();
      } else {  // taller than a page: the row is split and laid again
        cut[at.row][at.cell->column] = true;
        story.ink_width();
        layout::StoryPtr own = layout::new_story(html[k - from], look.cell_css);
        height = layout::place_story(own.get(), inner, most).height;
        drawing = layout::placed_drawing(own.get());
      }
      layout::TableRow& row = laid.rows[at.row];
      row.cells[at.slot] = std::move(drawing);
      row.height = std::max(row.height, height);
    }
  }
  for (auto& row : laid.rows) row.height += 2 * look.pad_y;
  return laid;
}

// A row with a cell taller than a page goes on in a row under it: each such cell is cut in
// two at the line break or space nearest its middle, the row's other cells staying above.
constexpr int MAX_SPLIT_ROUNDS = 16;

size_t middle_break(const std::string& text) {
  size_t middle = text.size() / 2;
  size_t line = text.rfind('\n', middle);
  if (line != std::string::npos && line > text.size() / 4) return line + 1;
  for (size_t d = 0; d < middle; ++d) {
    if (std::isspace(static_cast<unsigned char>(text[middle + d]))) return middle + d + 1;
    if (std::isspace(static_cast<unsigned char>(text[middle - d]))) return middle - d + 1;
  }
  while (middle > 0 && (static_cast<unsigned char>(text[middle]) & 0xC0) == 0x80) --middle;
  return middle;
}

TableRows split_rows(const TableRows& rows, const std::vector<std::vector<bool>>& cut) {
  TableRows out;
  for (size_t r = 0; r < rows.size(); ++r) {
    if (std::find(cut[r].begin(), cut[r].end(), true) == cut[r].end()) {
      out.push_back(rows[r]);
      continue;
    }
    std::vector<std::string> first = rows[r], second(rows[r].size());
    for (size_t c = 0; c < rows[r].size(); ++c) {
      if (!cut[r][c] || rows[r][c].size() < 2) continue;
      size_t at = middle_break(rows[r][c]);
      first[c] = rows[r][c].substr(0, at);
      second[c] = rows[r][c].substr(at);
    }
    out.push_back(std::move(first));
    out.push_back(std::move(second));
  }
  return out;
}

bool any_cut(const std::vector<std::vector<bool>>& cut) {
  for (const auto& row : cut)
    if (std::find(row.begin(), row.end(), true) != row.end()) return true;
  return false;
}

layout::TableLook look_for(float font) {
  layout::TableLook look;
  look.cell_css = css(font);
  look.pad_x = pad_x(font);
  look.pad_y = pad_y(font);
  look.rule = 0.5f;
  look.rule_rgb[0] = 0.61f, look.rule_rgb[1] = 0.64f, look.rule_rgb[2] = 0.69f;
  look.space_above = 4;
  look.space_below = 8;
  return look;
}

}  // namespace

TablePages lay_out_tables(const std::vector<const TableRows*>& tables, const TextArea& portrait) {
  std::vector<Measured> measured;
  TablePages pages;
  for (const TableRows* rows : tables) {
    measured.push_back(measure(*rows));
    const Measured& m = measured.back();
    std::vector<size_t> all(m.columns);
    std::iota(all.begin(), all.end(), size_t(0));
    if (words_width(m, all, first_font(m.columns)) > portrait.width) pages.landscape = true;
  }
  float width = pages.landscape ? portrait.height : portrait.width;
  float most_height = pages.landscape ? portrait.width : portrait.height;
  for (size_t t = 0; t < tables.size(); ++t) {
    TableRows split;  // the table's rows once a row had to be split
    const TableRows* rows = tables[t];
    for (int round = 0;; ++round) {
      Plan plan = plan_for(measured[t], width);
      PagedTable paged{look_for(plan.font), {}, plan.font};
      std::vector<std::vector<bool>> cut;
      for (const auto& row : *rows) cut.emplace_back(row.size(), false);
      for (const auto& band : plan.bands)
        paged.bands.push_back(lay_band(*rows, measured[t], band, plan.font, width, paged.look, most_height, cut));
      if (round == MAX_SPLIT_ROUNDS || !any_cut(cut)) {
        pages.tables.push_back(std::move(paged));
        break;
      }
      split = split_rows(*rows, cut);
      rows = &split;
      measured[t] = measure(*rows);
    }
  }
  return pages;
}

}  // namespace oz
