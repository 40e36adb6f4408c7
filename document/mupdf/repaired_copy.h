// A damaged document worked on as a sound copy: its page tree rebuilt, written once in
// memory and opened again, so that later page loads don't meet the damage again and every
// copy saved from it opens.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "document/mupdf/mu_handles.h"

namespace oz {

struct RepairedCopy {
  DocPtr doc;
  int blank_pages = 0;  // pages MuPDF couldn't load, kept blank at their size
};

// None when the document is sound, locked, or the copy fails to come out sound.
// open_pdf_bytes (mu_pdf.h) answers this copy for a file MuPDF had to repair.
std::optional<RepairedCopy> repaired_copy(pdf_document* doc);
// The same for an unlocked document whose page tree was walked already (walk_page_tree).
std::optional<RepairedCopy> copy_if_repaired(pdf_document* doc);

// Opens PDF bytes as they are, never replaced by a repaired copy. FileDataError when unreadable.
DocPtr open_pdf_bytes_as_is(std::string_view bytes);

// A written copy that doesn't open again as it should: it never takes the target's name.
struct UnsoundCopy : UserError {
  UnsoundCopy() : UserError("The copy didn't open again as it should, so it wasn't saved.") {}
};

// Throws UnsoundCopy unless the bytes open (with the password, when one is given) without
// repair, with `pages` pages, every one of them a page.
void check_reopens(std::string_view bytes, int pages, const std::string& password = "");

}  // namespace oz
