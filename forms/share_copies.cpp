/*
 * Makes copies of the open document for sharing. Each call holds the bridge's lock while it works,
 * twins the document, writes the twin through write_copy and answers the path with a status
 * sentence. final_copy bakes and scrubs its twin before writing; the other two differ in the
 * password the file gets. write_copy and sharing_stem also serve callers that bring their own
 * document, name and options.
 */
#include "forms/share_copies.h"

#include <system_error>

#include "base/errors.h"
#include "base/files.h"
#include "base/log.h"
#include "document/annots/looks/bake.h"
#include "document/annots/removal/share_scrub.h"
#include "document/model/pdf_model.h"
#include "document/mupdf/doc_twin.h"
#include "document/mupdf/mu_pdf.h"
#include "document/mupdf/repaired_copy.h"
#include "shell/docs/document_calls.h"
#include "shell/bridge/bridge.h"

namespace oz::forms {

namespace fs = std::filesystem;

namespace {

constexpr const char* NO_FREE_NAME = "There's no free name for the copy in that folder.";

fs::path copy_name(Bridge& bridge, const char* suffix) {
  fs::path base = derived_base_file(bridge);
  std::error_code error;
  fs::path folder = fs::is_directory(base.parent_path(), error) ? base.parent_path() : documents_dir();  // folder deleted
  // From plan_final.pdf, the suffix "_protected" gives plan_protected.pdf.
  return folder / (sharing_stem(base) + suffix + ".pdf");
}

// The copy's name as a status gives it: with its folder when that is not the document's own
// (gone, so the copy went elsewhere).
std::string told_name(Bridge& bridge, const fs::path& file) {
  return file.parent_path() == derived_base_file(bridge).parent_path() ? file.filename().string() : file.string();
}

// An owner password nobody knows: the same one as user and owner would give every right away.
pdf_write_options locked_with(const std::string& password) {
  return password.empty() ? save_options("", "") : save_options(password, random_password());
}

// The tab's document as it stands, in a copy of its own.
DocPtr working_copy(PdfModel& model) {
  model.release_held_page();
  return twin_of(model.doc());
}

Record saved(const fs::path& file, const std::string& status) {
  return {{"saved", file.string()}, {"status", status}};
}

}  // namespace

std::string sharing_stem(const fs::path& file) {
  std::string stem = file.stem().string();
  for (const char* end : {"_edited", "_final", "_protected", "_unlocked", "_redacted"}) {
    std::string e = end;
    // One ending goes, and only when something stands before it: a_edited_final becomes a_edited,
    // while a file named just _final keeps its name.
    if (stem.size() > e.size() && stem.compare(stem.size() - e.size(), e.size(), e) == 0)
      return stem.substr(0, stem.size() - e.size());
  }
  return stem;
}

fs::path write_copy(pdf_document* doc, const fs::path& wanted, const pdf_write_options& options) {
  // The bytes are built and opened again on trial before a name is claimed, so a document that
  // can't be written or read back leaves nothing in the folder.
  std::string bytes = write_pdf_bytes(doc, options);
  int pages = mu_call([&](fz_context* ctx) noexcept { return pdf_count_pages(ctx, doc); });
  // The options must carry the password that opens the copy, as the trial opening uses it.
  check_reopens(bytes, pages, options.upwd_utf8);
  fs::path target = claim_unique(wanted, NO_FREE_NAME);
  try {
    write_file_atomic(target, bytes);
  } catch (...) {
    // Clears the claimed name after a failed write. A failure to remove it is ignored, so the
    // caller gets the first error.
    std::error_code ignored;
    fs::remove(target, ignored);
    throw;
  }
  return target;
}

Record final_copy(Bridge& bridge, const Args& args) {
  args.at_most(1);
  bool force = args.flag_or(0, false);
  auto held = bridge.lock();
  PdfModel& model = bridge.need_doc();
  // Nothing has been written at this point; calling again with true as the first argument goes
  // ahead.
  if (model.signature_count() > 0 && !force)
    return {{"needs_confirm", true},
            {"message", "This document is digitally signed. A final copy keeps the look but its digital signature won't "
                        "check out any more."}};
  DocPtr copy = working_copy(model);
  bake_annotations(copy.get());
  scrub_for_sharing(copy.get());  // the copy people send: no attachments or scripts ride along
  // A document opened with a password keeps it on the copy, while the owner password is a new
  // random one.
  std::string password = bridge.tab().password.value_or("");
  pdf_write_options options = locked_with(password);
  // A file that restricts changes without a password to open it keeps its owner's restrictions.
  if (password.empty() && model.protection()) options = model.protection()->put_on(copy.get(), options);
  fs::path file = write_copy(copy.get(), copy_name(bridge, "_final"), options);
  log().info("final copy " + file.string());
  return saved(file, "Final copy saved as " + told_name(bridge, file) + " - nothing in it can be edited or removed.");
}

Record protect_copy(Bridge& bridge, const Args& args) {
  args.at_most(1);
  std::string password = args.has(0) && args.at(0).is_string() ? args.at(0).get<std::string>() : "";
  // Both limits count bytes, and 4 through 127 pass. A missing or non-text argument is empty by
  // now and stops here.
  if (password.size() < 4) throw UserError("Choose a password of at least 4 characters.");
  if (password.size() > 127) throw UserError("Passwords can be at most 127 characters long.");
  auto held = bridge.lock();
  PdfModel& model = bridge.need_doc();
  DocPtr copy = working_copy(model);
  // Unlike in final_copy, nothing is baked or scrubbed first.
  fs::path file = write_copy(copy.get(), copy_name(bridge, "_protected"), locked_with(password));
  return saved(file, "Saved " + told_name(bridge, file) +
                         ". It asks for the password when opened - tell the person it by phone, not in the same email.");
}

Record unprotect_copy(Bridge& bridge, const Args& args) {
  args.at_most(0);
  auto held = bridge.lock();
  PdfModel& model = bridge.need_doc();
  // Goes by the tab's password alone, so a file with owner's restrictions but no password to open
  // it is turned away too.
  if (!bridge.tab().password || bridge.tab().password->empty()) throw UserError("This document isn't password-protected.");
  DocPtr copy = working_copy(model);
  fs::path file = write_copy(copy.get(), copy_name(bridge, "_unlocked"), locked_with(""));
  return saved(file, "Saved " + file.filename().string() + " without a password.");
}

}  // namespace oz::forms
