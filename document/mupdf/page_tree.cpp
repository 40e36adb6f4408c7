#include "document/mupdf/page_tree.h"

#include <set>
#include <vector>

#include "document/mupdf/mu_pdf.h"

namespace oz {

namespace {

// MuPDF's own size for a page that names none.
constexpr fz_rect kLetter{0, 0, 612, 792};

struct FoundPage {
  int num = 0;  // 0: no page MuPDF can load
  fz_rect box = kLetter;
};

bool out_of_memory(const MuError& e) { return e.code == FZ_ERROR_MEMORY; }


// The object number of a page MuPDF looked up: a reference in the tree's kids, or with the
// page map held the object itself.
int page_object_number(fz_context* ctx, pdf_obj* obj) noexcept {
  return pdf_is_indirect(ctx, obj) ? pdf_to_num(ctx, obj) : pdf_obj_parent_num(ctx, obj);
}

// Page i's object and size; an unreadable page keeps the size it is given.
FoundPage find_page(pdf_document* doc, int i, fz_rect size) {
  FoundPage found{0, size};
  try {
    pdf_obj* obj = mu_call([&](fz_context* ctx) noexcept { return pdf_lookup_page_obj(ctx, doc, i); });
    int num = 0;
    mu_try([&](fz_context* ctx) noexcept {
      if (!pdf_is_dict(ctx, obj)) return;
      fz_rect box = pdf_to_rect(ctx, pdf_dict_get_inheritable(ctx, obj, PDF_NAME(MediaBox)));
      if (!fz_is_empty_rect(box)) found.box = box;
      num = page_object_number(ctx, obj);
    });
    if (num > 0) load_page(doc, i);  // throws when MuPDF can't load it
    found.num = num;
  } catch (const MuError& e) {
    if (out_of_memory(e)) throw;
  }
  return found;
}

std::vector<FoundPage> find_pages(pdf_document* doc) {
  int count = mu_call([&](fz_context* ctx) noexcept { return pdf_count_pages(ctx, doc); });
  std::vector<FoundPage> pages;
  fz_rect size = kLetter;
  for (int i = 0; i < count; ++i) {
    pages.push_back(find_page(doc, i, size));
    size = pages.back().box;  // an unreadable page takes its neighbour's size
  }
  return pages;
}

// The keys a page may inherit from the nodes above it.
pdf_obj* const kInherited[] = {PDF_NAME(MediaBox), PDF_NAME(CropBox), PDF_NAME(Rotate), PDF_NAME(Resources)};

// What the page inherits under `key`, or null (also for a loop of parents).
pdf_obj* inherited(fz_context* ctx, pdf_obj* page, pdf_obj* key) noexcept {
  pdf_obj* value = nullptr;
  fz_var(value);
  fz_try(ctx) value = pdf_dict_get_inheritable(ctx, page, key);
  fz_catch(ctx) value = nullptr;
  return value;
}

// The page object `num` of `copy` standing on its own, under `parent`; a page object met
// before is copied, since a page has one parent.
pdf_obj* standalone_page(fz_context* ctx, pdf_document* copy, int num, fz_rect box, bool again, pdf_obj* parent) noexcept {
  pdf_obj* page = pdf_new_indirect(ctx, copy, num, 0);
  fz_var(page);
  fz_try(ctx) {
    for (pdf_obj* key : kInherited) {
      if (pdf_dict_get(ctx, page, key)) continue;
      if (pdf_obj* value = inherited(ctx, page, key)) pdf_dict_put(ctx, page, key, value);
    }
    if (!pdf_dict_get(ctx, page, PDF_NAME(MediaBox))) pdf_dict_put_rect(ctx, page, PDF_NAME(MediaBox), box);
    if (again) {
      pdf_obj* twin = pdf_add_object_drop(ctx, copy, pdf_copy_dict(ctx, page));
      pdf_drop_obj(ctx, page);
      page = twin;
    }
    pdf_dict_put(ctx, page, PDF_NAME(Parent), parent);
  }
  fz_catch(ctx) {
    pdf_drop_obj(ctx, page);
    fz_rethrow(ctx);
  }
  return page;
}

pdf_obj* blank_page(fz_context* ctx, pdf_document* copy, fz_rect box, pdf_obj* parent) noexcept {
  pdf_obj* page = new_blank_page(ctx, copy, box);
  fz_try(ctx) pdf_dict_put(ctx, page, PDF_NAME(Parent), parent);
  fz_catch(ctx) {
    pdf_drop_obj(ctx, page);
    fz_rethrow(ctx);
  }
  return page;
}

// The pages as the kids of `tree`; answers how many became blank. The loop lives out of
// the caller's try block, so no loop variable is left to longjmp.
int add_kids(fz_context* ctx, pdf_document* copy, const std::vector<FoundPage>& pages, std::vector<char>& placed,
             pdf_obj* tree) noexcept {
  pdf_obj* kids = pdf_dict_put_array(ctx, tree, PDF_NAME(Kids), int(pages.size()));
  int blanks = 0;
  for (const FoundPage& found : pages) {
    bool readable = found.num > 0 && size_t(found.num) < placed.size();
    pdf_obj* page = readable ? standalone_page(ctx, copy, found.num, found.box, placed[size_t(found.num)], tree)
                             : blank_page(ctx, copy, found.box, tree);
    if (readable) placed[size_t(found.num)] = 1;
    else ++blanks;
    pdf_array_push_drop(ctx, kids, page);
  }
  return blanks;
}

// The catalog of `copy`, made anew when the file lost it.
pdf_obj* catalog_of(fz_context* ctx, pdf_document* copy) noexcept {
  pdf_obj* trailer = pdf_trailer(ctx, copy);
  pdf_obj* root = pdf_dict_get(ctx, trailer, PDF_NAME(Root));
  if (pdf_is_dict(ctx, root)) return root;
  root = pdf_add_new_dict(ctx, copy, 2);
  pdf_dict_put(ctx, root, PDF_NAME(Type), PDF_NAME(Catalog));
  pdf_dict_put_drop(ctx, trailer, PDF_NAME(Root), root);
  return root;
}

}  // namespace

HeldPageMap::HeldPageMap(pdf_document* doc) : doc_(doc) {
  try {
    mu_try([&](fz_context* ctx) noexcept { pdf_load_page_tree(ctx, doc); });
    held_ = true;
  } catch (const MuError& e) {
    if (out_of_memory(e)) throw;
  }
}

pdf_obj* HeldPageMap::page(int i) const {
  return mu_call([&](fz_context* ctx) noexcept {
    pdf_document* doc = doc_;
    if (held_ && doc->fwd_page_map && i >= 0 && i < doc->map_page_count && doc->fwd_page_map[i] > 0)
      return pdf_cache_object(ctx, doc, doc->fwd_page_map[i])->obj;
    return pdf_lookup_page_obj(ctx, doc, i);
  });
}

HeldPageMap::~HeldPageMap() {
  if (!held_) return;
  fz_context* ctx = mu_ctx();
  fz_try(ctx) pdf_drop_page_tree(ctx, doc_);
  fz_catch(ctx) {}
}

pdf_obj* new_blank_page(fz_context* ctx, pdf_document* doc, fz_rect box) noexcept {
  pdf_obj* resources = nullptr;
  fz_buffer* contents = nullptr;
  pdf_obj* page = nullptr;
  fz_var(resources);
  fz_var(contents);
  fz_var(page);
  fz_try(ctx) {
    resources = pdf_new_dict(ctx, doc, 1);
    contents = fz_new_buffer(ctx, 1);
    page = pdf_add_page(ctx, doc, box, 0, resources, contents);
  }
  fz_always(ctx) {
    fz_drop_buffer(ctx, contents);
    pdf_drop_obj(ctx, resources);
  }
  fz_catch(ctx) fz_rethrow(ctx);
  return page;
}

PageWalk walk_page_tree(pdf_document* doc) {
  PageWalk walk;
  std::set<int> seen;
  try {
    HeldPageMap map(doc);
    walk.pages = mu_call([&](fz_context* ctx) noexcept { return pdf_count_pages(ctx, doc); });
    for (int i = 0; i < walk.pages; ++i) {
      pdf_obj* obj = map.page(i);
      int num = mu_call([&](fz_context* ctx) noexcept { return pdf_is_dict(ctx, obj) ? page_object_number(ctx, obj) : 0; });
      if (num <= 0 || !seen.insert(num).second) walk.damaged = true;
    }
  } catch (const MuError& e) {
    if (out_of_memory(e)) throw;
    walk.lost = walk.damaged = true;
    walk.error = e.what();
  }
  return walk;
}

bool page_tree_ends_found(pdf_document* doc) {
  try {
    return mu_call([&](fz_context* ctx) noexcept {
      int pages = pdf_count_pages(ctx, doc);
      return pages > 0 && pdf_is_dict(ctx, pdf_lookup_page_obj(ctx, doc, 0)) &&
             pdf_is_dict(ctx, pdf_lookup_page_obj(ctx, doc, pages - 1));
    });
  } catch (const MuError& e) {
    if (out_of_memory(e)) throw;
  }
  return false;
}

// The walk comes first: reading the tree may be what makes MuPDF repair the file.
bool page_tree_damaged(pdf_document* doc) {
  bool damaged = walk_page_tree(doc).damaged;
  return damaged || mu_call([&](fz_context* ctx) noexcept { return pdf_was_repaired(ctx, doc); }) != 0;
}

int rebuild_page_tree(pdf_document* doc, pdf_document* copy) {
  std::vector<FoundPage> pages = find_pages(doc);
  std::vector<char> placed(size_t(mu_call([&](fz_context* ctx) noexcept { return pdf_xref_len(ctx, copy); })), 0);
  int blanks = 0;
  mu_try([&](fz_context* ctx) noexcept {
    pdf_obj* tree = pdf_add_new_dict(ctx, copy, 3);
    fz_try(ctx) {
      pdf_dict_put(ctx, tree, PDF_NAME(Type), PDF_NAME(Pages));
      blanks = add_kids(ctx, copy, pages, placed, tree);
      pdf_dict_put_int(ctx, tree, PDF_NAME(Count), int64_t(pages.size()));
      pdf_dict_put(ctx, catalog_of(ctx, copy), PDF_NAME(Pages), tree);
    }
    fz_always(ctx) pdf_drop_obj(ctx, tree);
    fz_catch(ctx) fz_rethrow(ctx);
  });
  return blanks;
}

}  // namespace oz
