/*
 * Breaks text into rows by measured width and places them in a box, giving up when the last row
 * would hang below it. Letter widths are in em and become points when multiplied by the size.
 * Separate helpers turn page coordinates into a frame where turned text runs along x, and back.
 */
#include "document/text/text_layout.h"

#include <cmath>

#include "document/fonts/font_codes.h"

namespace oz {

namespace {


// Empty parts are kept, so double spaces survive the rejoining in rows, and even empty text yields
// one part and hence one row.
std::vector<std::u32string> split(const std::u32string& text, char32_t at) {
  std::vector<std::u32string> parts(1);
  for (char32_t c : text) {
    if (c == at) parts.emplace_back();
    else parts.back().push_back(c);
  }
  return parts;
}

// `stretch` marks rows that ended because the next word did not fit; only these are widened when
// justifying, not a paragraph's last row or pieces of a cut word.
struct Row {
  std::u32string text;
  bool stretch;
};

// Meant for one call of rows per object: fits takes an empty rows_ to mean the first row, and
// finished rows stay in rows_. It keeps a reference to the font, which must outlive it.
class RowBreaker {
 public:
  RowBreaker(const TextMeasure& font, double size, double track, double width, double first_indent)
      : font_(font), size_(size), track_(track), width_(width), first_indent_(first_indent) {}

  std::vector<Row> rows(const std::u32string& text) {
    std::vector<Row>& rows = rows_;
    for (const std::u32string& paragraph : split(text, U'\n')) {
      std::u32string line;
      bool open = false;  // the line has been started (it may hold an empty word)
      for (std::u32string word : split(paragraph, U' ')) {
        std::u32string trial = open ? line + U' ' + word : word;
        if (fits(trial)) {
          line = trial;
          open = true;
          continue;
        }
        if (!line.empty()) rows.push_back({line, true});
        // Cuts a word wider than a whole row: with room for 40 points and letters of 10, ten
        // letters give rows of 4 and 4, and the last 2 start the next line.
        while (!fits(word)) {
          size_t n = longest_fitting(word);
          rows.push_back({word.substr(0, n), false});
          word.erase(0, n);
        }
        line = word;
        open = true;
      }
      rows.push_back({line, false});
    }
    return rows;
  }

 private:
  // The first row is shorter by the paragraph's indent.
  bool fits(const std::u32string& text) {
    double width = rows_.empty() ? width_ - first_indent_ : width_;
    return text_width(font_, text, size_, track_) <= width;
  }

  size_t longest_fitting(const std::u32string& word) {
    // Starts at one letter even if that is too wide, so each cut shortens the word.
    size_t n = 1;
    while (n < word.size() && fits(word.substr(0, n + 1))) ++n;
    return n;
  }

  const TextMeasure& font_;
  double size_, track_, width_, first_indent_;
  std::vector<Row> rows_;
};

}  // namespace

double TextMeasure::advance(char32_t c) const {
  // The font's own codes come first; a letter they lack, other than a space, is measured in the
  // MuPDF font.
  if (codes) {
    if (const FontCode* code = codes->find(c)) return code->width;
    if (c == U' ') return kMissingSpaceEm;
  }
  fz_font* f = font;
  int gid = mu_call([&](fz_context* ctx) noexcept { return fz_encode_character(ctx, f, int(c)); });
  if (gid == 0 && c == U' ') return kMissingSpaceEm;
  return mu_call([&](fz_context* ctx) noexcept { return double(fz_advance_glyph(ctx, f, gid, 0)); });
}

double text_width(const TextMeasure& font, const std::u32string& text, double size, double track_pt) {
  if (text.empty()) return 0;
  double em = 0;
  for (char32_t c : text) em += font.advance(c);
  // Tracking goes between letters only: three letters of 0.5 em at size 10 with 1 point give 15 +
  // 2 = 17. Empty text returned earlier, as size() - 1 would wrap around.
  return em * size + track_pt * double(text.size() - 1);
}

std::optional<Layout> layout_paragraph(const std::u32string& text, const TextMeasure& font, double size, Rect box,
                                       double line_height, int align, double tracking,
                                       std::optional<double> first_baseline, double first_indent) {
  double track = tracking * size;
  double width = box.width();
  std::vector<Row> rows = RowBreaker(font, size, track, width, first_indent).rows(text);

  double ascender = 0, descender = 0;
  mu_try([&](fz_context* ctx) noexcept {
    ascender = fz_font_ascender(ctx, font.font);
    descender = fz_font_descender(ctx, font.font);
  });
  double pitch = size * line_height;
  double first = first_baseline.value_or(box.y0 + ascender * size);
  double last = first + pitch * double(rows.size() - 1);
  // y grows downwards and the descender is normally negative. With a box from 0 to 40, size 10,
  // line height 1.2, ascender 0.8, descender -0.2 and three rows, the baselines run from 8 to 32
  // and room is 6.
  double room = box.y1 - (last - descender * size);
  // The small tolerance keeps rounding from refusing a text that just fits.
  if (room < -0.01) return std::nullopt;

  Layout layout;
  layout.room = room;
  layout.spare_lines = pitch == 0 ? 0 : int(std::floor(room / pitch));
  for (size_t k = 0; k < rows.size(); ++k) {
    LaidRow row;
    row.text = rows[k].text;
    row.baseline = first + pitch * double(k);
    double row_width = text_width(font, row.text, size, track);
    double indent = k == 0 ? first_indent : 0;
    double room_x = width - indent;
    row.x = box.x0 + indent;
    if (align == kAlignCentre) row.x += (room_x - row_width) / 2;
    if (align == kAlignRight) row.x += room_x - row_width;
    if (align == kAlignJustify && rows[k].stretch) {
      size_t spaces = 0;
      for (char32_t c : row.text) spaces += c == U' ';
      // A row without spaces has nothing to widen and stays at the left.
      if (spaces) row.extra_per_space = (room_x - row_width) / double(spaces);
    }
    layout.rows.push_back(std::move(row));
  }
  return layout;
}

Rect to_text_frame(Rect r, int turn) {
  switch (turn) {
    // The y edges swap as they change sign, keeping x0 below x1: (10, 20, 30, 50) becomes (-50,
    // 10, -20, 30).
    case 90: return {-r.y1, r.x0, -r.y0, r.x1};
    case 180: return {-r.x1, -r.y1, -r.x0, -r.y0};
    case 270: return {r.y0, -r.x1, r.y1, -r.x0};
    default: return r;
  }
}

Point to_text_frame(Point p, int turn) {
  switch (turn) {
    case 90: return {-p.y, p.x};
    case 180: return {-p.x, -p.y};
    case 270: return {p.y, -p.x};
    default: return p;
  }
}

// Undoes the point version of to_text_frame: at 90, (3, 4) goes to (-4, 3) and comes back as (3,
// 4).
Point from_text_frame(Point p, int turn) {
  switch (turn) {
    case 90: return {p.y, -p.x};
    case 180: return {-p.x, -p.y};
    case 270: return {-p.y, p.x};
    default: return p;
  }
}

}  // namespace oz
