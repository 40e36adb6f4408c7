/*
 * Writes the translations as HTML pieces, page by page, with each table in a piece of its own and
 * the text between tables in story pieces. body_pieces takes the blocks of a page, has Writer turn
 * them into markup and sets the page's pictures before and after them. Text passes through the
 * hook, then is split into runs of one script, which the face callbacks may claim for a span, and
 * is escaped on the way out. html() joins the same pieces into one string.
 */
#include "translate/pdf/body_html.h"

#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <cstdio>

#include "base/text.h"
#include "document/text/unicode_text.h"
#include "translate/pdf/blocks.h"

namespace oz::translate {

// The class names here must match the markup written below: pg, pic, pics, note and li. The
// classes hf and bf have no rule here, so their faces must come from an added style sheet.
const char* const BODY_STYLE = R"(
body { font-family: Georgia, serif; font-size: 11pt; line-height: 1.45; color: #1d1d1f; margin: 0; font-variant-numeric: lining-nums; }
p.pg { font-family: Helvetica, Arial, sans-serif; font-size: 8pt; color: #86868b; text-align: right; border-bottom: 0.5pt solid #e5e5ea; padding-bottom: 2pt; margin: 0 0 10pt 0; }
h2 { font-family: Helvetica, Arial, sans-serif; font-size: 15pt; font-weight: bold; line-height: 1.3; margin: 8pt 0 5pt 0; }
h3 { font-family: Helvetica, Arial, sans-serif; font-size: 12pt; font-weight: bold; line-height: 1.3; margin: 8pt 0 4pt 0; }
p { margin: 0 0 7pt 0; }
p.pic { margin: 0 0 8pt 0; line-height: 1; }
table.pics { margin: 0 0 8pt 0; }
table.pics td { border: none; padding: 0; vertical-align: top; line-height: 1; }
p.note { font-family: Helvetica, Arial, sans-serif; font-size: 9pt; color: #6e6e73; }
ul { margin: 0 0 7pt 0; padding-left: 18pt; }
li, p.li { margin: 0 0 3pt 0; }
table { border-collapse: collapse; width: 100%; margin: 2pt 0 8pt 0; }
td { border: 0.75pt solid #d2d2d7; padding: 2pt 4pt; font-size: 10pt; vertical-align: top; }
)";

namespace {

// Blanks, marks and joiners stay in the run of the letter before them.
bool goes_along(char32_t c) {
  // Only the plain space counts as a blank here; other blanks that are not format characters end
  // the run.
  if (c == U' ') return true;
  int8_t type = u_charType(UChar32(c));
  return type == U_FORMAT_CHAR || type == U_NON_SPACING_MARK || type == U_COMBINING_SPACING_MARK || type == U_ENCLOSING_MARK;
}

// Keeps references to the hook and the callbacks, so these must outlive the Writer. Its methods
// return finished markup, which must not be escaped again.
class Writer {
 public:
  Writer(const TextHook& hook, const FaceLetters& heading_face, const FaceLetters& body_face)
      : hook_(hook), face_(heading_face), body_(body_face) {}

  std::string text(std::string_view s) const { return in_runs(s, body_, "bf"); }
  std::string heading_text(std::string_view s) const { return in_runs(s, face_, "hf"); }

  // The runs of one script `face` takes, each in a span of class `cls`. Blanks and marks stay
  // with the run before them; digits and punctuation stand between runs.
  std::string in_runs(std::string_view s, const FaceLetters& face, const std::string& cls) const {
    // The hook sees the whole raw text before it is split and escaped, so it must return plain
    // text; markup from it would show up as characters.
    std::string hooked = hook_ ? hook_(s) : std::string(s);
    if (!face) return html_escape(hooked);
    std::string out;
    std::u32string run;
    UScriptCode script = USCRIPT_INVALID_CODE;
    auto flush = [&] {
      if (run.empty()) return;
      std::string words = html_escape(u32_to_utf8(run));
      // The face judges the whole run, trailing blanks and marks included, so a run is never
      // divided between two faces.
      out += face(run) ? "<span class=\"" + cls + "\">" + words + "</span>" : words;
      run.clear();
      script = USCRIPT_INVALID_CODE;
    };
    for (char32_t c : utf8_to_u32(hooked)) {
      UErrorCode error = U_ZERO_ERROR;
      UScriptCode own = uscript_getScript(UChar32(c), &error);
      // Digits and punctuation belong to the common script and marks often to the inherited one,
      // so neither starts a run. In "και 12 και" the first run is "και " with its blank, "1", "2"
      // and the next blank are written bare, and a second run follows.
      bool letter = own != USCRIPT_COMMON && own != USCRIPT_INHERITED && U_SUCCESS(error);
      if (letter) {
        // The flush must come before the new script is stored, because it resets `script`.
        if (own != script) flush();
        script = own;
        run += c;
      } else if (goes_along(c) && !run.empty()) {
        run += c;
      } else {
        flush();
        std::string one;
        append_utf8(one, c);
        out += html_escape(one);
      }
    }
    flush();
    return out;
  }

  std::string block(const Block& b) const {
    std::string dir = b.rtl ? " dir=\"rtl\"" : "";
    switch (b.kind) {
      case Block::heading: {
        std::string tag = b.level == 1 ? "h2" : "h3";
        return "<" + tag + dir + ">" + heading_text(b.text) + "</" + tag + ">";
      }
      case Block::list: {
        std::string out;
        // A right-to-left list is written as paragraphs with a typed bullet, so that the bullet
        // runs with the text's direction; class li gives them the spacing of list items.
        if (b.rtl) {
          for (const auto& item : b.items) out += (out.empty() ? "" : "\n") + std::string("<p class=\"li\" dir=\"rtl\">\u2022 ") + text(item) + "</p>";
          return out;
        }
        out = "<ul>";
        for (const auto& item : b.items) out += "<li>" + text(item) + "</li>";
        return out + "</ul>";
      }
      case Block::table: {
        std::string out = "<table>";
        for (const auto& row : cells(b)) {
          out += "<tr>";
          // The cells come from cells() already escaped, and in shown order, so they are written
          // as they are.
          for (const auto& cell : row) out += "<td" + dir + ">" + cell + "</td>";
          out += "</tr>";
        }
        return out + "</table>";
      }
      case Block::lines: {
        std::string out;
        for (const auto& line : b.items) out += (out.empty() ? "" : "<br>") + text(line);
        // The test looks at the block itself, since the hook and the spans may have changed the
        // words in `out`. No direction is needed, because the note begins with a Latin letter.
        if (is_cut_note(b))
          return "<p class=\"note\">" + out + "</p>";
        return "<p" + dir + ">" + out + "</p>";
      }
    }
    return "";
  }

  // Rows padded to the longest, right to left in the order they are shown (first cell on the right).
  std::vector<std::vector<std::string>> cells(const Block& b, bool shown_order = true) const {
    size_t n = 0;
    for (const auto& row : b.rows) n = std::max(n, row.size());
    std::vector<std::vector<std::string>> out;
    for (const auto& row : b.rows) {
      std::vector<std::string> cells;
      // Padding comes before the reversal. For right-to-left rows of three cells and one cell, the
      // short row becomes "", "", d, which keeps its first cell in the rightmost column; reversed
      // first, it would land on the left.
      for (size_t c = 0; c < n; ++c) cells.push_back(c < row.size() ? text(row[c]) : std::string());
      if (b.rtl && shown_order) std::reverse(cells.begin(), cells.end());
      out.push_back(std::move(cells));
    }
    return out;
  }

 private:
  const TextHook& hook_;
  const FaceLetters& face_;
  const FaceLetters& body_;
};

std::string points(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

std::string img(const PicturePlace& p) {
  return "<img src=\"" + html_escape(p.src) + "\" style=\"width:" + points(p.width) + "pt;height:" + points(p.height) + "pt\">";
}

// Pictures side by side on the page stay side by side: one row per band of the page.
std::vector<std::string> picture_rows(const std::vector<PicturePlace>& pictures, const std::string& where) {
  // The rows hold pointers into `pictures`, which must stay unchanged until the markup is built.
  std::vector<std::vector<const PicturePlace*>> rows;
  double lowest = 0;
  for (const auto& p : pictures) {
    if (p.where != where) continue;
    // A picture joins the row when it starts more than 2 above the row's lowest edge. After one
    // from 100 to 200, one starting at 150 and ending at 260 joins and moves the edge to 260; one
    // starting at 259 opens a new row. Only the latest row is compared, so the result depends on
    // the order of the list.
    if (!rows.empty() && p.rect.y0 < lowest - 2) {
      rows.back().push_back(&p);
      lowest = std::max(lowest, p.rect.y1);
    } else {
      rows.push_back({&p});
      lowest = p.rect.y1;
    }
  }
  std::vector<std::string> out;
  for (const auto& row : rows) {
    if (row.size() == 1) {
      out.push_back("<p class=\"pic\" style=\"text-align:" + row[0]->align + "\">" + img(*row[0]) + "</p>");
      continue;
    }
    std::string table = "<table class=\"pics\"><tr>";
    // All three cells are written even when empty, so a picture on the right keeps its side
    // without one on the left. Pictures with the same alignment share a cell.
    for (const char* side : {"left", "center", "right"}) {
      std::string cell;
      for (const PicturePlace* p : row)
        if (p->align == side) cell += (cell.empty() ? "" : " ") + img(*p);
      table += std::string("<td style=\"text-align:") + side + "\">" + cell + "</td>";
    }
    out.push_back(table + "</tr></table>");
  }
  return out;
}

}  // namespace

std::vector<BodyPiece> body_pieces(const Translations& translations, const PicturesByPage& pictures, const TextHook& hook,
                                   const FaceLetters& heading_face, const FaceLetters& body_face) {
  Writer w(hook, heading_face, body_face);
  std::vector<BodyPiece> pieces;
  // Static so that `shown` can refer to it for a page without pictures, with no copy made in
  // either case.
  static const std::vector<PicturePlace> none;
  for (const auto& [index, translation] : translations) {
    // A page with a blank translation is left out whole, with its number line and pictures.
    if (index < 0 || is_blank_utf8(translation)) continue;
    auto found = pictures.find(index);
    const auto& shown = found == pictures.end() ? none : found->second;
    BodyPiece story;
    story.new_page = true;
    // Class first marks the first page written, which need not be page 1 when earlier ones are
    // blank.
    story.html = std::string("<p class=\"pg") + (pieces.empty() ? " first" : "") + "\">Page " + std::to_string(index + 1) + "</p>";
    auto add = [&](const std::string& html) { story.html += (story.html.empty() ? "" : "\n") + html; };
    for (const auto& row : picture_rows(shown, "top")) add(row);
    for (const Block& b : blocks(translation)) {
      if (b.kind != Block::table) {
        add(w.block(b));
        continue;
      }
      // The story so far goes out before the table to keep the reading order, and a fresh one
      // begins for what follows. The check avoids an empty piece between two tables in a row.
      if (!story.html.empty()) pieces.push_back(std::move(story));
      story = BodyPiece();
      BodyPiece table;
      table.is_table = true;
      table.html = w.block(b);
      // The markup has right-to-left rows reversed for display, while `cells` keeps them in
      // reading order with `rtl` beside them. The hook therefore runs twice on each cell and
      // should give the same answer both times.
      table.cells = w.cells(b, false);
      table.rtl = b.rtl;
      pieces.push_back(std::move(table));
    }
    for (const auto& row : picture_rows(shown, "end")) add(row);
    if (!story.html.empty()) pieces.push_back(std::move(story));
  }
  return pieces;
}

std::string html(const Translations& translations, const PicturesByPage& pictures) {
  std::string out;
  for (const BodyPiece& piece : body_pieces(translations, pictures)) out += (out.empty() ? "" : "\n") + piece.html;
  return out;
}

}  // namespace oz::translate
