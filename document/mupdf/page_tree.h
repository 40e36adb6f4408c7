// A damaged file's pages as one sound page tree, so that copies of it open everywhere.
#pragma once

#include "document/mupdf/mu_handles.h"

namespace oz {

// True when MuPDF repaired the file, or an entry of its page tree is no page it can read,
// or one page object stands in it twice.
bool page_tree_damaged(pdf_document* doc);

// Gives `copy` (a twin of `doc`: its objects under the same numbers) one flat page tree of
// doc's pages as MuPDF shows them, each page carrying what it inherited. A page MuPDF can't
// load becomes a blank page of its size. Answers how many did.
int rebuild_page_tree(pdf_document* doc, pdf_document* copy);

// A new, empty page object of `doc` (owned by the caller), in no page tree yet. Inside a
// MuPDF try block; MuPDF's errors unwind it.
pdf_obj* new_blank_page(fz_context* ctx, pdf_document* doc, fz_rect box) noexcept;

}  // namespace oz
