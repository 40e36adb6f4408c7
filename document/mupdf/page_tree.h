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
