/*
 * Keeps widget names distinct between batches of pages by rewriting /T in the widgets themselves.
 * Each call collects the batch's names, settles which of them clash with earlier batches, and only
 * then renames; the set of taken names is carried from call to call.
 */
#include "tools/pdf/field_names.h"

#include <map>

namespace oz {

namespace {

struct Widget {
  pdf_obj* obj;
  std::string name;
};

std::vector<Widget> widgets_of(const std::vector<pdf_obj*>& pages) {
  std::vector<Widget> found;
  for (pdf_obj* page : pages) {
    pdf_obj* annots = mu_call([&](fz_context* ctx) noexcept { return pdf_dict_get(ctx, page, PDF_NAME(Annots)); });
    int count = mu_call([&](fz_context* ctx) noexcept { return pdf_array_len(ctx, annots); });
    for (int i = 0; i < count; ++i) {
      const char* name = nullptr;
      pdf_obj* widget = mu_call([&](fz_context* ctx) noexcept {
        pdf_obj* annot = pdf_array_get(ctx, annots, i);
        if (!pdf_name_eq(ctx, pdf_dict_get(ctx, annot, PDF_NAME(Subtype)), PDF_NAME(Widget))) return (pdf_obj*)nullptr;
        name = pdf_dict_get_text_string(ctx, annot, PDF_NAME(T));
        return annot;
      });
      if (widget && name && *name) found.push_back({widget, name});
    }
  }
  return found;
}

}  // namespace

void FieldNamer::add_pages(const std::vector<pdf_obj*>& pages) {
  std::vector<Widget> added = widgets_of(pages);
  std::set<std::string> clashing;
  for (const Widget& w : added)
    if (taken_.count(w.name)) clashing.insert(w.name);
  // The batch's own names are reserved before a new one is chosen: with "a" taken earlier and a
  // batch holding "a" and "a (2)", "a" becomes "a (3)".
  for (const Widget& w : added) taken_.insert(w.name);
  std::map<std::string, std::string> renamed;
  for (const Widget& w : added) {
    if (!clashing.count(w.name)) continue;
    // Empty until a name is chosen; later widgets of the same name find it filled and reuse it.
    std::string& name = renamed[w.name];
    for (int n = 2; name.empty(); ++n) {
      std::string free = w.name + " (" + std::to_string(n) + ")";
      if (taken_.insert(free).second) name = free;
    }
    mu_try([&](fz_context* ctx) noexcept { pdf_dict_put_text_string(ctx, w.obj, PDF_NAME(T), name.c_str()); });
  }
}

}  // namespace oz
