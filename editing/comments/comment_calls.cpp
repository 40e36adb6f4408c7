/*
 * Lists the annotations and web links of the whole document, and deletes one of them. For each
 * page, comments gathers annotations and links into one list, sorts it by position as shown and
 * answers with the pages that have items. Links are read from the page's own array because
 * deleting needs their object numbers. comment_delete removes a link itself, as one undo step, and
 * passes other kinds to annot_delete. Both take the bridge lock before they touch the model.
 */
#include "editing/comments/comment_calls.h"

#include <algorithm>

#include "document/annots/edits/annot_find.h"
#include "document/model/model_step.h"
#include "document/mupdf/mu_pdf.h"
#include "document/text/page_text.h"
#include "editing/edit_calls.h"
#include "editing/edit_coords.h"
#include "editing/edit_result.h"
#include "editing/item_tables.h"
#include "editing/notes/notes_export.h"
#include "shell/bridge/bridge.h"
#include "shell/startup/brand.h"
#include "base/errors.h"
#include "base/text.h"

namespace oz {

namespace {

// Items by these authors are listed with an empty author, so only other people's names stand out.
bool own_author(const std::string& author) { return author == "Kavrin" || author == brand().name; }

// One entry before sorting. The rectangle is also inside the item; the copy here lets the sort
// compare without looking it up.
struct Listed {
  Record rect;
  Record item;
};

// Adds the page's visible annotations. For a markup, "text" holds the page words under it and
// "note" its contents; for other kinds "text" holds the contents and "note" is empty.
void annotation_items(PdfModel& model, int i, pdf_page* page, std::vector<Listed>& out) {
  PageFrame frame = model.frame(i);
  std::vector<Word> words;
  bool words_read = false;
  for (pdf_annot* a = mu_call([&](fz_context* ctx) noexcept { return pdf_first_annot(ctx, page); }); a;
       a = mu_call([&](fz_context* ctx) noexcept { return pdf_next_annot(ctx, a); })) {
    enum pdf_annot_type type = PDF_ANNOT_UNKNOWN;
    int flags = 0, colours = 0;
    float colour[4] = {};
    std::string contents, author;
    mu_try([&](fz_context* ctx) noexcept {
      type = pdf_annot_type(ctx, a);
      flags = pdf_annot_flags(ctx, a);
      contents = pdf_annot_contents(ctx, a);
      pdf_obj* title = pdf_dict_get(ctx, pdf_annot_obj(ctx, a), PDF_NAME(T));
      author = pdf_to_text_string(ctx, title);
      if (is_markup(type)) pdf_annot_color(ctx, a, &colours, colour);
    });
    // Links are left to link_items, so they don't appear twice; popups and form fields aren't
    // listed.
    if (type == PDF_ANNOT_POPUP || type == PDF_ANNOT_LINK || type == PDF_ANNOT_WIDGET) continue;
    if (flags & PDF_ANNOT_IS_HIDDEN) continue;
    bool markup = is_markup(type);
    // The page's words are read at the first markup and reused for the rest, so a page without
    // markups doesn't pay for it.
    if (markup && !words_read) words = page_words(read_page_text(page)), words_read = true;
    std::string colour_hex =
        markup && colours >= 3 ? rgb_hex(std::vector<double>{colour[0], colour[1], colour[2]}) : "";
    Record rect = display_rect(model, i, annot_page_rect(a, frame));
    out.push_back({rect, Record{{"xref", annot_xref(a)},
                                {"kind", annot_kind(a)},
                                {"text", markup ? words_under(a, frame, words) : trimmed(contents)},
                                {"rect", rect},
                                {"note", markup ? trimmed(contents) : ""},
                                {"color", colour_hex},
                                {"author", own_author(author) ? "" : author}}});
  }
}

// Links straight from /Annots: MuPDF's link list has no object numbers.
void link_items(PdfModel& model, int i, pdf_page* page, std::vector<Listed>& out) {
  PageFrame frame = model.frame(i);
  std::vector<std::pair<int, std::pair<std::string, Rect>>> links;
  mu_try([&](fz_context* ctx) noexcept {
    pdf_obj* annots = pdf_dict_get(ctx, page->obj, PDF_NAME(Annots));
    for (int k = 0; k < pdf_array_len(ctx, annots); ++k) {
      pdf_obj* a = pdf_array_get(ctx, annots, k);
      if (!pdf_name_eq(ctx, pdf_dict_get(ctx, a, PDF_NAME(Subtype)), PDF_NAME(Link))) continue;
      const char* uri = pdf_to_text_string(ctx, pdf_dict_getp(ctx, a, "A/URI"));
      fz_rect r = pdf_dict_get_rect(ctx, a, PDF_NAME(Rect));
      // Kept only with an object number, by which it can be deleted later, and a web address; a
      // link that only jumps within the document has no URI and is left out.
      if (pdf_to_num(ctx, a) && uri && *uri)
        links.push_back({pdf_to_num(ctx, a), {uri, Rect{r.x0, r.y0, r.x1, r.y1}}});
    }
  });
  // The boxes are converted after the MuPDF block has ended, since a C++ exception thrown inside
  // its noexcept lambda would end the program.
  for (const auto& [xref, link] : links) {
    const Rect& u = link.second;
    // PDF heights grow upwards from the bottom, page space downwards from the top of the crop box.
    // With crop.x0 = 10 and crop.y1 = 800, a link at x 50 to 90 and y 700 to 720 becomes x 40 to
    // 80 and y 80 to 100.
    Rect page_rect{u.x0 - frame.crop.x0, frame.crop.y1 - std::max(u.y0, u.y1), u.x1 - frame.crop.x0,
                   frame.crop.y1 - std::min(u.y0, u.y1)};
    Record rect = display_rect(model, i, page_rect);
    out.push_back({rect, Record{{"xref", xref}, {"kind", "link"}, {"text", link.first}, {"rect", rect}, {"author", ""}}});
  }
}

// Finds a link's position in the array, which is what pdf_array_delete takes. The subtype is
// checked too, so the number of another annotation gives -1.
int link_index(fz_context* ctx, pdf_obj* annots, int xref) {
  for (int k = 0; k < pdf_array_len(ctx, annots); ++k) {
    pdf_obj* a = pdf_array_get(ctx, annots, k);
    if (pdf_to_num(ctx, a) == xref && pdf_name_eq(ctx, pdf_dict_get(ctx, a, PDF_NAME(Subtype)), PDF_NAME(Link)))
      return k;
  }
  return -1;
}

}  // namespace

Record comments(Bridge& bridge, const Args& args) {
  args.at_most(0);
  auto held = bridge.lock();
  PdfModel& model = bridge.need_doc();
  Record pages = Record::array();
  size_t count = 0;
  for (int i = 0; i < model.page_count(); ++i) {
    PagePtr page = load_page(model.doc(), i);
    std::vector<Listed> listed;
    annotation_items(model, i, page.get(), listed);
    link_items(model, i, page.get(), listed);
    // Top to bottom, then left to right. The sort is stable, so at equal positions annotations
    // stay ahead of links.
    std::stable_sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) {
      double ay = a.rect[1].get<double>(), by = b.rect[1].get<double>();
      return ay != by ? ay < by : a.rect[0].get<double>() < b.rect[0].get<double>();
    });
    if (listed.empty()) continue;
    Record items = Record::array();
    for (Listed& l : listed) items.push_back(std::move(l.item));
    count += items.size();
    pages.push_back(Record{{"page", i}, {"items", items}});
  }
  return Record{{"pages", pages}, {"count", count}};
}

Record comment_delete(Bridge& bridge, const Args& args) {
  args.at_most(3);
  std::string kind = args.optional_text(2).value_or("");
  // Passed on before the lock is taken here, with the kind left off: annot_delete gets just the
  // page and the xref.
  if (kind != "link") return annot_delete(bridge, Args(Record::array({args.at(0), args.at(1)})));
  auto held = bridge.lock();
  int i = 0;
  PdfModel& model = page_ok(bridge, args.at(0), i);
  int xref = item_xref(args.at(1));
  auto index_now = [&] {
    pdf_page* page = model.hold_page(i);
    return mu_call([&](fz_context* ctx) noexcept {
      return link_index(ctx, pdf_dict_get(ctx, page->obj, PDF_NAME(Annots)), xref);
    });
  };
  // Checked ahead of the step, so a link that is already gone is refused without a step being
  // started.
  if (index_now() < 0) throw UserError("That link is no longer on the page.");
  one_step(model, [&] {
    // Inside the step the page is let go and the link looked up again, so the deletion uses a
    // position that is right for the page as it is now.
    model.release_held_page();
    int k = index_now();
    if (k < 0) return;
    pdf_page* page = model.hold_page(i);
    mu_try([&](fz_context* ctx) noexcept { pdf_array_delete(ctx, pdf_dict_get(ctx, page->obj, PDF_NAME(Annots)), k); });
    model.release_held_page();
  });
  return edit_result(bridge, i, "Link deleted.");
}

void add_comment_calls(CallTable& calls) {
  calls.add({"comments", "MoreMixin", Wrapper::safe, comments});
  calls.add({"comment_delete", "MoreMixin", Wrapper::safe, comment_delete});
}

}  // namespace oz
