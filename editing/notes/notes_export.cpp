/*
 * Gathers a document's markups and notes into one record and renders it as Markdown or JSON.
 * notes_record goes through the pages, page_items turns each page's annotations into sorted items,
 * and words_under finds the text a markup covers. add_memory then fills in the notes box and
 * bookmarks, so it has to run before rendering for them to appear. Both renderers work from the
 * finished record and don't touch the document.
 */
#include "editing/notes/notes_export.h"

#include <algorithm>

#include "document/annots/edits/annot_find.h"
#include "document/mupdf/mu_pdf.h"
#include "editing/notes/colour_names.h"
#include "shell/startup/brand.h"
#include "base/text.h"

namespace oz {

namespace {

// Fixed English names keep the label the same in any locale; tm_mon counts from 0, so 2 picks
// "Mar".
constexpr const char* MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Plain comparisons work for any byte of UTF-8 text, negative chars included, where std::isspace
// would need a cast.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The markup kinds by subtype; an empty name is no markup.
std::string markup_kind(enum pdf_annot_type type) {
  switch (type) {
    case PDF_ANNOT_HIGHLIGHT: return "highlight";
    case PDF_ANNOT_UNDERLINE: return "underline";
    case PDF_ANNOT_STRIKE_OUT: return "strike-through";
    case PDF_ANNOT_SQUIGGLY: return "squiggle";
    default: return "";
  }
}

std::string colour_of(fz_context* ctx, pdf_obj* obj) {
  pdf_obj* c = pdf_dict_get(ctx, obj, PDF_NAME(C));
  // When the main colour is missing or empty, the interior colour is used. Fewer than three
  // components, such as a single grey value, count as no colour.
  if (pdf_array_len(ctx, c) == 0) c = pdf_dict_get(ctx, obj, PDF_NAME(IC));
  std::vector<double> components;
  for (int k = 0; k < pdf_array_len(ctx, c); ++k) components.push_back(pdf_array_get_real(ctx, c, k));
  return components.size() < 3 ? "" : rgb_hex(components);
}

// An item with its box, which is kept only for sorting and does not reach the export.
struct Placed {
  Rect box;
  Record item;
};

std::string capitalised_kind(const std::string& kind) {
  std::string s = kind;
  for (char& c : s) c = char(std::tolower((unsigned char)c));
  if (!s.empty()) s[0] = char(std::toupper((unsigned char)s[0]));
  return s;
}

// A missing key reads as empty, which item_line relies on: sticky notes and text boxes have no
// "note" key. A present key must hold a string.
std::string text_of(const Record& r, const char* key) { return r.contains(key) ? r[key].get<std::string>() : ""; }

// A yellow highlight becomes "- Highlight (yellow): " and its words in curly quotes, with any note
// on an indented line below. All text goes through one_line, because a line break inside it would
// break the list.
std::string item_line(const Record& item) {
  std::string kind = text_of(item, "kind"), colour = text_of(item, "colour");
  std::string line = "- " + capitalised_kind(kind);
  if (!colour.empty() && kind != "note") line += " (" + colour + ")";
  line += ": ";
  if (kind == "note" || kind == "text box") line += one_line(text_of(item, "text"));
  else line += "\u201c" + one_line(text_of(item, "text")) + "\u201d";
  std::string note = text_of(item, "note");
  if (!note.empty()) line += "\n  - Note: " + one_line(note);
  return line;
}

}  // namespace

std::string one_line(const std::string& text) {
  std::string out;
  bool gap = false;
  for (char c : text) {
    if (is_space(c)) {
      // The space is only remembered here and written before the next visible character, so none
      // appears at either end: "  a \n b " gives "a b".
      gap = true;
      continue;
    }
    if (gap && !out.empty()) out += ' ';
    gap = false;
    out += c;
  }
  return out;
}

std::string words_under(pdf_annot* annot, const PageFrame& frame, const std::vector<Word>& words) {
  std::vector<Rect> boxes;
  mu_try([&](fz_context* ctx) noexcept {
    pdf_obj* obj = pdf_annot_obj(ctx, annot);
    pdf_obj* quads = pdf_dict_get(ctx, obj, PDF_NAME(QuadPoints));
    // Each quadrilateral is eight numbers, four x and y pairs; an incomplete group at the end is
    // ignored.
    for (int q = 0; q + 8 <= pdf_array_len(ctx, quads); q += 8) {
      // Starts inside out, so the first corner sets all four sides. Minimum and maximum make the
      // order of the corners irrelevant.
      Rect box{INFINITY, INFINITY, -INFINITY, -INFINITY};
      for (int k = 0; k < 8; k += 2) {
        // PDF counts y upwards and the words' boxes count it downwards from the top of the crop
        // box. With a crop box of 0, 0, 612, 792 the point (100, 700) becomes (100, 92).
        double x = pdf_array_get_real(ctx, quads, q + k) - frame.crop.x0;
        double y = frame.crop.y1 - pdf_array_get_real(ctx, quads, q + k + 1);
        box = {std::min(box.x0, x), std::min(box.y0, y), std::max(box.x1, x), std::max(box.y1, y)};
      }
      boxes.push_back(box);
    }
  });
  if (boxes.empty()) boxes.push_back(annot_page_rect(annot, frame));
  std::string joined;
  for (const Word& w : words) {
    double cx = (w.rect.x0 + w.rect.x1) / 2, cy = (w.rect.y0 + w.rect.y1) / 2;
    bool inside = std::any_of(boxes.begin(), boxes.end(), [&](const Rect& b) {
      return cx >= b.x0 - 1 && cx <= b.x1 + 1 && cy >= b.y0 - 1 && cy <= b.y1 + 1;
    });
    // A word is added once even when several boxes hold it, and the words keep the order of the
    // page's list.
    if (inside) joined += (joined.empty() ? "" : " ") + w.text;
  }
  return joined;
}

Record page_items(PdfModel& model, int i) {
  PagePtr page = load_page(model.doc(), i);
  PageFrame frame = PageFrame::of(page->obj);
  std::vector<Word> words;
  // The page's text is read at the first markup only, so a page without markups skips that work.
  bool words_read = false;
  std::vector<Placed> placed;
  for (pdf_annot* a = mu_call([&](fz_context* ctx) noexcept { return pdf_first_annot(ctx, page.get()); }); a;
       a = mu_call([&](fz_context* ctx) noexcept { return pdf_next_annot(ctx, a); })) {
    enum pdf_annot_type type = PDF_ANNOT_UNKNOWN;
    int flags = 0;
    std::string contents, colour;
    mu_try([&](fz_context* ctx) noexcept {
      type = pdf_annot_type(ctx, a);
      flags = pdf_annot_flags(ctx, a);
      pdf_obj* obj = pdf_annot_obj(ctx, a);
      contents = pdf_dict_get_text_string(ctx, obj, PDF_NAME(Contents));
      colour = colour_of(ctx, obj);
    });
    if (flags & PDF_ANNOT_IS_HIDDEN) continue;
    std::string kind = markup_kind(type);
    Record item = Record::object();
    if (!kind.empty()) {
      if (!words_read) words = page_words(read_page_text(page.get())), words_read = true;
      item = Record{{"kind", kind}, {"text", words_under(a, frame, words)}, {"note", trimmed(contents)}};
    } else if (type == PDF_ANNOT_TEXT || type == PDF_ANNOT_FREE_TEXT) {
      // A note or text box with nothing in it is dropped, while a markup without a note stays, as
      // its covered words are worth exporting.
      if (trimmed(contents).empty()) continue;
      item = Record{{"kind", type == PDF_ANNOT_TEXT ? "note" : "text box"}, {"text", trimmed(contents)}};
    } else {
      continue;
    }
    if (type != PDF_ANNOT_FREE_TEXT && !colour.empty()) item["colour"] = colour_name(colour);
    placed.push_back({annot_page_rect(a, frame), std::move(item)});
  }
  // Smaller y0 is nearer the top. Items with the same corner keep the order of the page's
  // annotations, because the sort is stable.
  std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
    return a.box.y0 != b.box.y0 ? a.box.y0 < b.box.y0 : a.box.x0 < b.box.x0;
  });
  Record items = Record::array();
  for (Placed& p : placed) items.push_back(std::move(p.item));
  return items;
}

Record notes_record(PdfModel& model, const std::string& document, std::time_t now) {
  std::tm local{};
  localtime_r(&now, &local);
  char exported[32];
  std::strftime(exported, sizeof exported, "%Y-%m-%dT%H:%M:%S", &local);
  std::string label = std::to_string(local.tm_mday) + " " + MONTHS[local.tm_mon] + " " +
                      std::to_string(local.tm_year + 1900);
  Record pages = Record::array();
  for (int i = 0; i < model.page_count(); ++i) {
    Record items = page_items(model, i);
    // Pages without items are left out, and the rest are numbered from 1, so index 0 is page 1.
    if (!items.empty()) pages.push_back(Record{{"page", i + 1}, {"items", items}});
  }
  return Record{{"app", brand().name}, {"document", document}, {"exported", exported}, {"exported_label", label},
                {"notes", ""},         {"bookmarks", Record::array()}, {"pages", pages}};
}

void add_memory(Record& record, const Record& memory) {
  if (memory.contains("notes") && memory["notes"].is_string()) record["notes"] = memory["notes"];
  // Stored bookmarks count from 0 and become page numbers here: 0 gives 1. Entries that aren't
  // whole numbers are skipped. They are appended, so a second call would list them twice.
  if (memory.contains("bookmarks") && memory["bookmarks"].is_array())
    for (const Record& b : memory["bookmarks"])
      if (b.is_number_integer()) record["bookmarks"].push_back(b.get<long>() + 1);
}

// Expects "bookmarks" and "pages" to be present, as notes_record leaves them. Each part ends with
// an empty line, which separates it from the next heading.
std::string notes_markdown(const Record& r) {
  std::vector<std::string> lines = {"# Notes: " + text_of(r, "document"), "",
                                    "Exported from " + text_of(r, "app") + " on " + text_of(r, "exported_label") + ".",
                                    ""};
  std::string notes = trimmed(text_of(r, "notes"));
  if (!notes.empty()) lines.insert(lines.end(), {"## My notes", "", notes, ""});
  if (!r["bookmarks"].empty()) {
    std::string list;
    for (const Record& b : r["bookmarks"]) list += (list.empty() ? "" : ", ") + std::to_string(b.get<long>());
    lines.insert(lines.end(), {"## Bookmarked pages", "", list, ""});
  }
  for (const Record& p : r["pages"]) {
    lines.insert(lines.end(), {"## Page " + std::to_string(p["page"].get<int>()), ""});
    for (const Record& item : p["items"]) lines.push_back(item_line(item));
    lines.push_back("");
  }
  // Shown only when the notes box, the bookmarks and the pages are all empty.
  if (notes.empty() && r["bookmarks"].empty() && r["pages"].empty())
    lines.insert(lines.end(), {"(No notes, highlights or bookmarks yet.)", ""});
  std::string text;
  for (size_t k = 0; k < lines.size(); ++k) text += (k ? "\n" : "") + lines[k];
  while (!text.empty() && is_space(text.back())) text.pop_back();
  // The empty lines left by the last part are gone by now, so the file ends in exactly one line
  // break.
  return text + "\n";
}

// The readable date is only for Markdown, so it is removed from a copy and the caller's record
// stays whole. Invalid UTF-8 is replaced instead of making dump throw.
std::string notes_json(const Record& record) {
  Record copy = record;
  copy.erase("exported_label");
  return copy.dump(2, ' ', false, Record::error_handler_t::replace) + "\n";
}

}  // namespace oz
