// A damaged file's pages as one sound page tree, so that copies of it open everywhere.
#pragma once

#include <string>

#include "document/mupdf/mu_handles.h"

namespace oz {

// What one walk over every page of the page tree found.
struct PageWalk {
  int pages = 0;         // as the page tree counts them
  bool lost = false;     // a page the tree counts could not be found (the walk stopped there)
  bool damaged = false;  // lost, or an entry that is no page, or one page object twice
  std::string error;     // MuPDF's words for the lost page
};

// MuPDF finds page i by walking its tree's kids from the first: over every page of one flat
// /Kids array (as qpdf and many scanners write it) that is quadratic. Its page map, held by
// this, makes each lookup through page() one step; nothing may change the page tree meanwhile. A tree the
// map can't be made of (a kid that is no page, a loop) is walked the slow way.
class HeldPageMap {
 public:
  explicit HeldPageMap(pdf_document* doc);
  ~HeldPageMap();
  HeldPageMap(const HeldPageMap&) = delete;
  HeldPageMap& operator=(const HeldPageMap&) = delete;

  // Page i's object, borrowed (MuPDF's own lookup hands out a reference of its own while
  // the map is held, one that nothing would drop). Throws MuError.
  pdf_obj* page(int i) const;

 private:
  pdf_document* doc_;
  bool held_ = false;
};

// Looks up every page once. Reading the tree may be what makes MuPDF repair the file.
PageWalk walk_page_tree(pdf_document* doc);

// Whether the page tree counts at least one page and its first and last pages can be found:
// what a sound file shows without reading every page. Reading may make MuPDF repair it.
bool page_tree_ends_found(pdf_document* doc);

// True when MuPDF repaired the file, or the walk found the tree damaged.
bool page_tree_damaged(pdf_document* doc);

// Gives `copy` (a twin of `doc`: its objects under the same numbers) one flat page tree of
// doc's pages as MuPDF shows them, each page carrying what it inherited. A page MuPDF can't
// load becomes a blank page of its size. Answers how many did.
int rebuild_page_tree(pdf_document* doc, pdf_document* copy);

// A new, empty page object of `doc` (owned by the caller), in no page tree yet. Inside a
// MuPDF try block; MuPDF's errors unwind it.
pdf_obj* new_blank_page(fz_context* ctx, pdf_document* doc, fz_rect box) noexcept;

}  // namespace oz
