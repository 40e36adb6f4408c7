#include "document/outline.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unordered_set>

#include "document/model/pdf_model.h"
#include "document/mupdf/mu_context.h"

namespace oz {

namespace {

// Deeper outlines than this are cut: only a damaged or hostile file nests so far.
constexpr int kMaxDepth = 64;

// One decimal, halves to even on the exact binary value (as the page's other numbers).
double round1(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f", value);
  return std::strtod(text, nullptr);
}

std::string trimmed(const char* text) {
  std::string s = text ? text : "";
  size_t b = s.find_first_not_of(" \t\r\n"), e = s.find_last_not_of(" \t\r\n");
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

pdf_obj* item_key(pdf_obj* item, pdf_obj* key) {
  return mu_call([&](fz_context* ctx) noexcept { return pdf_dict_get(ctx, item, key); });
}

// Calls visit(item, level) for every outline item in order; each item once, even when its
// links run in a circle.
template <class Visit>
void each_item(pdf_document* doc, Visit&& visit) {
  pdf_obj* outlines = mu_call([&](fz_context* ctx) noexcept {
    return pdf_dict_get(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root)), PDF_NAME(Outlines));
  });
  // By object number: every reference to an item is an object of its own.
  std::unordered_set<uintptr_t> seen;
  struct Level {
    pdf_obj* item;
    int level;
  };
  std::vector<Level> todo{{item_key(outlines, PDF_NAME(First)), 1}};
  while (!todo.empty()) {
    Level at = todo.back();
    todo.pop_back();
    pdf_obj* item = at.item;
    int num = mu_call([&](fz_context* ctx) noexcept { return pdf_to_num(ctx, item); });
    if (!item || !seen.insert(num > 0 ? uintptr_t(num) : reinterpret_cast<uintptr_t>(item)).second) continue;
    visit(item, at.level);
    // The next sibling waits under the first child, so children come first.
    todo.push_back({item_key(item, PDF_NAME(Next)), at.level});
    if (at.level < kMaxDepth) todo.push_back({item_key(item, PDF_NAME(First)), at.level + 1});
  }
}

// Where the item points, as MuPDF's link address ("#page=...") or none.
std::optional<std::string> item_link(pdf_document* doc, pdf_obj* item) {
  char* uri = nullptr;
  try {
    uri = mu_call([&](fz_context* ctx) noexcept {
      pdf_obj* dest = pdf_dict_get(ctx, item, PDF_NAME(Dest));
      if (dest) return pdf_parse_link_dest(ctx, doc, dest);
      pdf_obj* action = pdf_dict_get(ctx, item, PDF_NAME(A));
      return action ? pdf_parse_link_action(ctx, doc, action, -1) : static_cast<char*>(nullptr);
    });
  } catch (const MuError&) {
    return std::nullopt;  // a target that can't be read: the entry points nowhere
  }
  if (!uri) return std::nullopt;
  std::string link = uri;
  mu_try([&](fz_context* ctx) noexcept { fz_free(ctx, uri); });
  return link;
}

OutlineEntry read_entry(const PdfModel& model, int pages, pdf_obj* item, int level) {
  OutlineEntry entry;
  entry.level = level;
  entry.title =
      trimmed(mu_call([&](fz_context* ctx) noexcept { return pdf_dict_get_text_string(ctx, item, PDF_NAME(Title)); }));
  if (entry.title.empty()) entry.title = "(untitled)";
  // Only a link inside the document names a page. Its point comes as shown (rotation applied).
  std::optional<std::string> link = item_link(model.doc(), item);
  if (!link || link->empty() || (*link)[0] != '#') return entry;
  fz_location place{};
  float x = 0, y = NAN;
  try {
    place = mu_call(
        [&](fz_context* ctx) noexcept { return fz_resolve_link(ctx, &model.doc()->super, link->c_str(), &x, &y); });
  } catch (const MuError&) {
    return entry;
  }
  if (place.chapter != 0 || place.page < 0 || place.page >= pages) return entry;
  entry.page = place.page;
  if (std::isfinite(y)) entry.y = round1(std::clamp(double(y), 0.0, model.shown_size(place.page).h));
  return entry;
}

// The page object an item's destination names directly, after looking up a named one.
pdf_obj* target_page(pdf_document* doc, pdf_obj* item) {
  return mu_call([&](fz_context* ctx) noexcept {
    pdf_obj* dest = pdf_dict_get(ctx, item, PDF_NAME(Dest));
    if (!dest) {
      pdf_obj* action = pdf_dict_get(ctx, item, PDF_NAME(A));
      if (!pdf_name_eq(ctx, pdf_dict_get(ctx, action, PDF_NAME(S)), PDF_NAME(GoTo)))
        return static_cast<pdf_obj*>(nullptr);
      dest = pdf_dict_get(ctx, action, PDF_NAME(D));
    }
    if (pdf_is_name(ctx, dest) || pdf_is_string(ctx, dest)) dest = pdf_lookup_dest(ctx, doc, dest);
    if (pdf_is_dict(ctx, dest)) dest = pdf_dict_get(ctx, dest, PDF_NAME(D));
    pdf_obj* page = pdf_array_get(ctx, dest, 0);
    return pdf_is_indirect(ctx, page) ? page : static_cast<pdf_obj*>(nullptr);
  });
}

bool in_page_tree(pdf_document* doc, pdf_obj* page) {
  try {
    return mu_call([&](fz_context* ctx) noexcept { return pdf_lookup_page_number(ctx, doc, page); }) >= 0;
  } catch (const MuError&) {
    return false;
  }
}

}  // namespace

std::vector<OutlineEntry> read_outline(const PdfModel& model) {
  int pages = model.page_count();
  std::vector<OutlineEntry> entries;
  each_item(model.doc(), [&](pdf_obj* item, int level) { entries.push_back(read_entry(model, pages, item, level)); });
  return entries;
}

int drop_targets_off_the_pages(pdf_document* doc) {
  int dropped = 0;
  each_item(doc, [&](pdf_obj* item, int) {
    pdf_obj* page = target_page(doc, item);
    if (!page || in_page_tree(doc, page)) return;
    mu_try([&](fz_context* ctx) noexcept {
      pdf_dict_del(ctx, item, PDF_NAME(Dest));
      pdf_dict_del(ctx, item, PDF_NAME(A));
    });
    ++dropped;
  });
  return dropped;
}

}  // namespace oz
