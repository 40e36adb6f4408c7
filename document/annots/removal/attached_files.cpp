/*
 * Lists the names of embedded files by going through the document's objects in number order rather
 * than following its name trees. Each loaded object is searched for dictionaries with an /EF
 * entry, down through the dictionaries and arrays written inside it. Names gather in one list,
 * which keeps the first of equal ones.
 */
#include "document/annots/removal/attached_files.h"

#include <algorithm>
#include <new>

#include "document/mupdf/mu_context.h"
#include "document/mupdf/mu_pdf.h"

namespace oz {

namespace {

constexpr int MAX_FILESPEC_DEPTH = 8;

std::string filespec_name(fz_context* c, pdf_obj* entry) {
  // The Unicode name /UF is preferred to /F; a file with neither still gets a line in the list.
  for (pdf_obj* key : {PDF_NAME(UF), PDF_NAME(F)})
    if (pdf_obj* name = pdf_dict_get(c, entry, key); pdf_is_string(c, name)) return pdf_to_text_string(c, name);
  return "an attached file";
}

// Filespecs are often written inline, in a name tree's array or an annotation.
void collect(fz_context* c, pdf_obj* obj, int depth, std::vector<std::string>& names) {
  // References aren't followed: the caller visits each numbered object itself, and following them
  // could go round in circles.
  if (depth > MAX_FILESPEC_DEPTH || pdf_is_indirect(c, obj)) return;
  if (pdf_is_dict(c, obj)) {
    if (pdf_dict_get(c, obj, PDF_NAME(EF))) {
      std::string name = filespec_name(c, obj);
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
      return;
    }
    for (int k = 0, n = pdf_dict_len(c, obj); k < n; ++k) collect(c, pdf_dict_get_val(c, obj, k), depth + 1, names);
  } else if (pdf_is_array(c, obj)) {
    for (int k = 0, n = pdf_array_len(c, obj); k < n; ++k) collect(c, pdf_array_get(c, obj, k), depth + 1, names);
  }
}

}  // namespace

std::vector<std::string> attached_file_names(pdf_document* doc) {
  std::vector<std::string> names;
  bool out_of_memory = false;
  int count = mu_call([&](fz_context* c) noexcept { return pdf_xref_len(c, doc); });
  // Object 0 heads the list of free entries and holds nothing.
  for (int num = 1; num < count && !out_of_memory; ++num)
    mu_try([&](fz_context* c) noexcept {
      pdf_obj* obj = nullptr;
      fz_var(obj);
      fz_try(c) {
        pdf_xref_entry* entry = pdf_get_xref_entry(c, doc, num);
        if (entry && (entry->type == 'n' || entry->type == 'o')) obj = pdf_load_object(c, doc, num);
        // A C++ exception must not leave an fz_try block, so it is noted here and thrown again
        // after the loop.
        try {
          collect(c, obj, 0, names);
        } catch (const std::bad_alloc&) {
          out_of_memory = true;
        }
      }
      fz_always(c) pdf_drop_obj(c, obj);
      fz_catch(c) {}  // a free or broken entry
    });
  if (out_of_memory) throw std::bad_alloc();
  return names;
}

}  // namespace oz
