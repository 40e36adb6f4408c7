/*
 * Carries the encryption of one document over to another through a small in-memory document that
 * serves as a container. `of` copies the trailer keys into it, and `put_on` copies them on into
 * the target, builds the crypt object from them and unlocks it with the stored password.
 */
#include "document/mupdf/file_protection.h"

#include <stdexcept>

#include "document/mupdf/mu_context.h"

namespace oz {

namespace {

// Copies /Encrypt and /ID of one trailer into another document's trailer, as direct
// objects: MuPDF's writer loses an indirect /Encrypt when it merges duplicate objects.
void copy_protection_keys(fz_context* ctx, pdf_document* from, pdf_document* to) noexcept {
  pdf_obj* const keys[] = {PDF_NAME(Encrypt), PDF_NAME(ID)};
  for (pdf_obj* key : keys) {
    pdf_obj* value = pdf_resolve_indirect(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, from), key));
    // The graft copies the value into `to`, whose trailer takes over the new reference; a missing
    // key is skipped.
    if (value) pdf_dict_put_drop(ctx, pdf_trailer(ctx, to), key, pdf_graft_object(ctx, to, value));
  }
}

}  // namespace

std::optional<FileProtection> FileProtection::of(pdf_document* doc, const std::string& password) {
  if (!doc->crypt) return std::nullopt;
  DocPtr holder(mu_call([](fz_context* ctx) noexcept { return pdf_create_document(ctx); }));
  mu_try([&](fz_context* ctx) noexcept { copy_protection_keys(ctx, doc, holder.get()); });
  return FileProtection(std::move(holder), password);
}

pdf_write_options FileProtection::put_on(pdf_document* copy, pdf_write_options options) const {
  if (copy->crypt) throw std::logic_error("the copy is encrypted already");
  bool opened = mu_call([&](fz_context* ctx) noexcept {
    copy_protection_keys(ctx, holder_.get(), copy);
    pdf_obj* trailer = pdf_trailer(ctx, copy);
    // Reads the keys back from the copy's own trailer, so they must have been put there first.
    // Authenticating then needs this crypt in place.
    copy->crypt = pdf_new_crypt(ctx, pdf_dict_get(ctx, trailer, PDF_NAME(Encrypt)), pdf_dict_get(ctx, trailer, PDF_NAME(ID)));
    return pdf_authenticate_password(ctx, copy, password_.c_str());
  }) != 0;
  if (!opened) throw std::runtime_error("the file's own password no longer opens its protection");
  // Makes the writer use the crypt just set up instead of creating a new one.
  options.do_encrypt = PDF_ENCRYPT_KEEP;
  return options;
}

}  // namespace oz
