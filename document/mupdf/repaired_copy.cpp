#include "document/mupdf/repaired_copy.h"

#include "base/errors.h"
#include "document/mupdf/doc_twin.h"
#include "document/mupdf/mu_pdf.h"
#include "document/mupdf/page_tree.h"

namespace oz {

namespace {

bool locked(pdf_document* doc) {
  return mu_call([&](fz_context* ctx) noexcept { return pdf_needs_password(ctx, doc) && !pdf_authenticate_password(ctx, doc, ""); });
}

bool sound(pdf_document* doc, int pages) {
  int count = mu_call([&](fz_context* ctx) noexcept { return pdf_count_pages(ctx, doc); });
  return count == pages && !page_tree_damaged(doc);
}

// Only reachable objects are in a twin: no sweep is needed, and streams stay as they are.
pdf_write_options copy_options() {
  pdf_write_options options = snapshot_options();
  options.do_garbage = 1;
  return options;
}

bool repaired(pdf_document* doc) {
  return mu_call([&](fz_context* ctx) noexcept { return pdf_was_repaired(ctx, doc); }) != 0;
}

}  // namespace

// Reading the page tree may be what makes MuPDF repair the file. A file it did not repair
// is worked on as it is (a page tree counting pages it lacks is refused by the model).
std::optional<RepairedCopy> repaired_copy(pdf_document* doc) {
  try {
    if (locked(doc)) return std::nullopt;
    walk_page_tree(doc);
    return copy_if_repaired(doc);
  } catch (const MuError& e) {
    if (e.code == FZ_ERROR_MEMORY) throw;
  }
  return std::nullopt;
}

std::optional<RepairedCopy> copy_if_repaired(pdf_document* doc) {
  try {
    if (!repaired(doc)) return std::nullopt;
    int pages = mu_call([&](fz_context* ctx) noexcept { return pdf_count_pages(ctx, doc); });
    if (pages < 1) return std::nullopt;  // a repair that found no page: nothing to copy
    DocPtr twin = twin_of(doc);
    int blanks = rebuild_page_tree(doc, twin.get());
    if (blanks > 0) return std::nullopt;  // pages lost: callers judge the file as it is
    DocPtr reopened = open_pdf_bytes_as_is(write_pdf_bytes(twin.get(), copy_options()));
    if (!sound(reopened.get(), pages)) return std::nullopt;
    return RepairedCopy{std::move(reopened), blanks};
  } catch (const MuError& e) {
    if (e.code == FZ_ERROR_MEMORY) throw;
  } catch (const FileDataError&) {
  }
  return std::nullopt;  // the damaged document is worked on as it is
}

void check_reopens(std::string_view bytes, int pages, const std::string& password) {
  try {
    DocPtr doc = open_pdf_bytes_as_is(bytes);
    bool opened = mu_call([&](fz_context* ctx) noexcept {
      return !pdf_needs_password(ctx, doc.get()) || pdf_authenticate_password(ctx, doc.get(), password.c_str());
    });
    if (opened && sound(doc.get(), pages)) return;
  } catch (const MuError& e) {
    if (e.code == FZ_ERROR_MEMORY) throw;
  } catch (const FileDataError&) {
  }
  throw UnsoundCopy();
}

}  // namespace oz
