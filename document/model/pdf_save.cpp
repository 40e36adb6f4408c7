// Saving the model, and writing chosen pages as a PDF of their own.
#include <stdexcept>

#include "document/mupdf/appended_update.h"
#include "document/mupdf/doc_twin.h"
#include "document/mupdf/freed_memory.h"
#include "document/mupdf/mu_pdf.h"
#include "document/mupdf/page_tree.h"
#include "document/mupdf/repaired_copy.h"
#include "document/qpdf/compact_pdf.h"
#include "document/model/page_copy.h"
#include "document/model/pdf_model.h"
#include "base/files.h"

namespace oz {

namespace {

// An owner password equal to the user password would void the permissions: whoever may
// open the file could also lift them. With no owner password given, nobody gets one.
pdf_write_options protected_options(const std::string& user_password, const std::string& owner_password) {
  bool invent_owner = !user_password.empty() && owner_password.empty();
  return save_options(user_password, invent_owner ? random_password() : owner_password);
}

// A file written whole: MuPDF's writer leaves every small object on its own, so qpdf puts
// them into object streams, reading the copy with the password it opens with. A copy qpdf
// can't read is saved as MuPDF wrote it: bigger, but the person's changes are kept.
std::string whole_file_bytes(pdf_document* doc, const pdf_write_options& options, const std::string& password) {
  std::string written = write_pdf_bytes(doc, options);
  try {
    return compact_pdf(written, password).bytes;
  } catch (const std::runtime_error&) {
    return written;
  }
}

}  // namespace

void PdfModel::save(const std::filesystem::path& target, const std::string& user_password,
                    const std::string& owner_password) {
  pdf_write_options options = protected_options(user_password, owner_password);
  // Garbage collection renumbers the objects of the document it runs on: it runs on a twin,
  // so the live document's object numbers (held by pages and annotations) stay valid.
  std::string bytes;
  {
    DocPtr twin = twin_of(doc_.get());
    if (page_tree_damaged(doc_.get())) rebuild_page_tree(doc_.get(), twin.get());
    bytes = whole_file_bytes(twin.get(), options, user_password);
  }
  write_saved(target, bytes, user_password);
  appendable_ = false;  // the file's own protection is no longer the one to keep
  file_bytes_.reset();
  protection_.reset();
  if (user_password.empty() && owner_password.empty()) return;
  // The file now at path_ is protected by what was just written: later plain saves keep it.
  DocPtr written = open_pdf_bytes(bytes);
  mu_call([&](fz_context* ctx) noexcept { return pdf_authenticate_password(ctx, written.get(), user_password.c_str()); });
  protection_ = FileProtection::of(written.get(), user_password);
}

namespace {

// `doc` (opened from `file`, or a copy of it holding the changes since) with its changes
// appended to the file's bytes, when they only add.
std::optional<std::string> appended_to(pdf_document* doc, const std::string& file) {
  if (!mu_call([&](fz_context* ctx) noexcept { return pdf_has_unsaved_changes(ctx, doc); })) return file;
  if (doc->crypt) return std::nullopt;
  if (!mu_call([&](fz_context* ctx) noexcept { return pdf_can_be_saved_incrementally(ctx, doc); })) return std::nullopt;
  DocPtr base = open_pdf_bytes_as_is(file);
  if (!changes_only_add(doc, base.get())) return std::nullopt;
  base.reset();
  return with_update_appended(doc, file, save_options("", ""));
}

}  // namespace

// Changes that only add are appended to the file's own bytes: its object streams stay as
// they are, and so do its signatures. Anything else is written whole, and so is every
// protected file: MuPDF's update of one loses its /Encrypt entry. With nothing changed the
// file's bytes are the save, protected or not; changes_only_add would take the file's own
// last update for changes. A document reopened from an undo or redo step is the file with
// updates of its own: the changes since the file are gathered into one update.
std::optional<std::string> PdfModel::appended_bytes() const {
  pdf_document* doc = doc_.get();
  if (page_tree_damaged(doc)) return std::nullopt;
  if (appendable_) return appended_to(doc, opened_bytes(doc));
  if (!file_bytes_ || base_ != file_bytes_) return std::nullopt;
  DocPtr changed = changes_over_file(doc, *file_bytes_);
  if (!changed) return std::nullopt;
  return appended_to(changed.get(), *file_bytes_);
}

std::string PdfModel::bytes_keeping_protection(bool* appended) const {
  std::optional<std::string> kept = appended_bytes();
  if (appended) *appended = kept.has_value();
  if (kept) return std::move(*kept);
  pdf_write_options options = save_options("", "");
  DocPtr twin = twin_of(doc_.get());
  if (page_tree_damaged(doc_.get())) rebuild_page_tree(doc_.get(), twin.get());
  if (protection_) options = protection_->put_on(twin.get(), options);
  return whole_file_bytes(twin.get(), options, protection_ ? protection_->password() : "");
}

bool PdfModel::save_keeping_protection(const std::filesystem::path& target) {
  bool appended = false;
  std::string bytes = bytes_keeping_protection(&appended);
  write_saved(target, bytes, protection_ ? protection_->password() : "");
  return appended;
}

// Nothing is written over the file until the copy is known to open with every page.
void PdfModel::write_saved(const std::filesystem::path& target, const std::string& bytes, const std::string& password) {
  give_back_freed_memory();  // the twin's objects
  check_reopens(bytes, page_count(), password);
  write_file_atomic(target, bytes);
  path_ = target;
  dirty_ = false;
}

void PdfModel::extract_pages(const std::vector<int>& pages, const std::filesystem::path& target,
                             const std::string& user_password) const {
  DocPtr out(mu_call([](fz_context* ctx) noexcept { return pdf_create_document(ctx); }));
  GraftMapPtr map(mu_call([&](fz_context* ctx) noexcept { return pdf_new_graft_map(ctx, out.get()); }));
  for (int page : pages) copy_page(map.get(), out.get(), -1, doc_.get(), page);
  pdf_write_options options = protected_options(user_password, "");
  std::string bytes = whole_file_bytes(out.get(), options, user_password);
  check_reopens(bytes, int(pages.size()), user_password);
  write_file_atomic(target, bytes);  // the target may be the open file, which is read as pages need it
}

}  // namespace oz
