#include "document/outline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "document/mupdf/mu_context.h"
#include "document/model/pdf_model.h"

namespace oz {

namespace {

struct OutlineDrop {
  void operator()(fz_outline* o) const { fz_drop_outline(mu_ctx(), o); }
};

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

void walk(const PdfModel& model, const fz_outline* item, int level, std::vector<OutlineEntry>& out) {
  int pages = model.page_count();
  for (; item; item = item->next) {
    OutlineEntry entry;
    entry.level = std::max(level, 1);
    entry.title = trimmed(item->title);
    if (entry.title.empty()) entry.title = "(untitled)";
    // MuPDF answers page 0 for web links and destinations it can't find: only a link
    // inside the document names a page. Its point comes as shown (rotation applied).
    bool inside = item->uri && item->uri[0] == '#';
    if (inside && item->page.chapter == 0 && item->page.page >= 0 && item->page.page < pages)
      entry.page = item->page.page;
    if (entry.page && std::isfinite(item->y)) {
      double h = model.shown_size(*entry.page).h;
      entry.y = round1(std::clamp(double(item->y), 0.0, h));
    }
    out.push_back(std::move(entry));
    walk(model, item->down, level + 1, out);
  }
}

}  // namespace

std::vector<OutlineEntry> read_outline(const PdfModel& model) {
  std::unique_ptr<fz_outline, OutlineDrop> outline(
      mu_call([&](fz_context* ctx) noexcept { return fz_load_outline(ctx, &model.doc()->super); }));
  std::vector<OutlineEntry> entries;
  walk(model, outline.get(), 1, entries);
  return entries;
}

}  // namespace oz
