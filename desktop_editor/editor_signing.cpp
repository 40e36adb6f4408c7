// The Sign menu: the signing identity and its shareable certificate, signing the open
// document into a new file, and checking the signatures it carries.
#include "base/text.h"
#include "desktop_editor/editor.h"
#include "document/mupdf/mu_pdf.h"
#include "editing/stamps/signature_slots.h"
#include "shell/files/open_external.h"
#include "signing/identity.h"
#include "signing/sign_pdf.h"
#include "signing/verify_pdf.h"

namespace oz::editor {

namespace fs = std::filesystem;

namespace {

constexpr const char* kOrdinary = "No - ordinary signature";

// Compares the dialog's exact wording, so a changed choice text must be changed here as well.
// Anything unmatched, kOrdinary included, gives "no".
std::string certify_key(const std::string& choice) {
  if (choice == "Allow form filling only") return "forms";
  if (choice == "Lock - no changes allowed") return "lock";
  return "no";
}

// A missing key and a value that is not text both give an empty string, so callers can join the
// result or pass it to or_else without checking.
std::string text_in(const Record& record, const char* key) {
  auto it = record.find(key);
  return it != record.end() && it->is_string() ? it->get<std::string>() : "";
}

std::string or_else(std::string text, const std::string& fallback) { return text.empty() ? fallback : text; }

}  // namespace

// Carries what the dialog settled from digital_sign to sign_chosen. The opened identity is moved
// in, so the key file needs no second opening.
struct Editor::Signing {
  SignOptions options;
  // Opened once for the check and the signing: each opening derives the file's keys again.
  Identity identity;
  fs::path output;
};

// Collects and checks everything in the dialog's callback, then signs once the dialog has
// returned. The callback returns false at each refusal and fills chosen only after the last one,
// so a cancelled dialog leaves chosen empty and nothing is signed.
void Editor::digital_sign(std::optional<Rect> page_rect) {
  if (!model_) return;
  std::optional<fs::path> identity_path = identity_file();
  // Without a certificate this only offers to create one and then returns; signing has to be
  // started again afterwards.
  if (!identity_path) {
    if (ui_.ask_yes_no("No certificate", "You don't have a signing certificate yet. Create one now?"))
      create_certificate();
    return;
  }
  if (model_->signature_count() > 0 &&
      !ui_.ask_yes_no("Already signed",
                      "This document is already digitally signed. Signing again adds a second signature (fine), but "
                      "any other edits you made will have broken the earlier one.\n\nContinue?"))
    return;

  Record profile = load_profile();
  std::optional<Record> saved = load_signature();
  // The password starts empty, timestamping starts on, and the picture is preselected only when a
  // signature is saved. An empty stored reason is replaced by the default sentence.
  EditorUi::SignForm start{identity_path->string(), "", or_else(text_in(profile, "reason"), "I approve this document"),
                           text_in(profile, "location"), true, saved.has_value(), kOrdinary};
  // A document whose stem is report suggests report_signed.pdf, so the suggested name differs from
  // the source's.
  const std::string suggested = model_->path() ? stem() + "_signed.pdf" : "signed.pdf";
  const int page = state_.page_no;

  std::optional<Signing> chosen;
  ui_.sign_dialog(start, page_rect.has_value(), saved.has_value(), [&](const EditorUi::SignForm& form) {
    Identity identity;
    try {
      // Opening the identity here reports a wrong password or unreadable file before an output
      // name is asked for.
      identity = open_identity(form.pfx, form.password);
    } catch (const std::exception& e) {
      ui_.show_error("Sign", e.what());
      return false;
    }
    // A record without an "expired" entry counts as not expired, so the question is asked only
    // when it says so.
    if (certificate_info(identity).value("expired", false) &&
        !ui_.ask_yes_no("Sign", "This certificate has expired. Sign anyway?"))
      return false;
    std::optional<fs::path> output = ui_.ask_save_file(".pdf", suggested);
    if (!output) return false;
    Signing& s = chosen.emplace();
    s.identity = std::move(identity);
    s.output = *output;
    SignOptions& o = s.options;
    o.pfx_path = form.pfx;
    o.password = form.password;
    o.reason = trimmed(form.reason);
    o.location = trimmed(form.location);
    o.timestamp = form.timestamp;
    o.certify = certify_key(form.certify);
    o.tsa_urls = tsa_urls();
    o.document_password = state_.password;
    // Page and box are set only when a rectangle was given; without one the signature is invisible
    // and the saved picture is not used. The page is the one noted before the dialog opened.
    if (page_rect) {
      o.page = page;
      o.box = signature_box(model_->frame(page), *page_rect);
      if (form.show_signature && saved) {
        try {
          o.image = signature_png(*saved, 600, 240);
        } catch (const std::exception&) {
          // The block is signed without the picture.
        }
      }
    }
    return true;
  });
  if (chosen) sign_chosen(*chosen);
}

namespace {

// Stands in for the error text of each signature when verify_report checks bytes written out with
// unsaved edits.
constexpr const char* kEditedAfterSigning =
    "the unsaved edits changed the bytes it signed - undo them, or open the saved file, to check it.";

}  // namespace

// Signs into the chosen output file, then reports the result and offers to open it. A failure
// clears the status, shows the reason and returns before the profile is saved.
void Editor::sign_chosen(const Signing& chosen) {
  const SignOptions& o = chosen.options;
  ui_.set_status("Signing…");
  // Signing blocks until it is done, so the status must be painted first.
  ui_.paint_now();
  Record report;
  try {
    report = sign_pdf(signing_input(*model_, model_->path()), chosen.output, o, chosen.identity);
  } catch (const std::exception& e) {
    ui_.set_status("");
    ui_.show_error("Sign failed", e.what());
    return;
  }
  ui_.set_status("");
  // Saved only after signing succeeded. digital_sign reads the reason and location back as the
  // next dialog's starting values; a reason left blank comes back as the default sentence.
  save_profile({{"reason", o.reason}, {"location", o.location}, {"pfx", o.pfx_path.string()}});

  // The name alone up top; the certificate's whole subject with the other details.
  std::string name = common_name(chosen.identity.cert.get());
  // If the certificate has no common name, the whole signer text takes its place on the first
  // line, and the Certificate line is left out so that it isn't shown twice.
  std::string text = "Signed as " + (name.empty() ? text_in(report, "signer") : name);
  if (!name.empty()) text += "\nCertificate: " + text_in(report, "signer");
  text += "\nField: " + text_in(report, "field") + "\nSaved: " + chosen.output.string();
  if (report.value("timestamped", false)) text += "\nTimestamped by " + text_in(report, "tsa");
  else text += "\n" + text_in(report, "warning");
  if (ui_.ask_yes_no("Signed", text + "\n\nOpen the signed file now?")) {
    // The signed copy holds the edits: nothing is lost by not saving them here.
    model_->mark_unchanged();
    open(chosen.output);
  }
}

// The flag is set only once a signature is found, so a call on an unsigned document doesn't use up
// the note.
void Editor::signed_note() {
  if (!model_ || state_.signed_warned) return;
  const int count = model_->signature_count();
  if (count == 0) return;
  state_.signed_warned = true;
  ui_.set_status("This document carries " + std::to_string(count) +
                 " digital signature(s). Any edit will invalidate them - use Sign > Verify to check them." +
                 (model_->restricts_changes() ? " " + std::string(kRestrictsChanges) : ""));
}

// Relies on the caller for a non-null model_. Failures come back as report text, so the caller has
// a single string to show either way.
std::string Editor::verify_report() {
  try {
    // The file is what was signed while nothing is unsaved; else the document as it is now.
    if (model_->path() && !model_->dirty()) return describe(verify_pdf(*model_->path(), state_.password));
    // Written out again with the unsaved edits, no signature can match its bytes: say so
    // rather than that its byte range is damaged.
    Record results = verify_pdf(write_pdf_bytes(model_->doc(), pdf_default_write_options), state_.password);
    // Only entries that already carry an error text are reworded; the others go into the report as
    // verify_pdf returned them.
    for (Record& r : results)
      if (r.contains("error") && r["error"].is_string()) r["error"] = kEditedAfterSigning;
    return describe(results);
  } catch (const std::exception& e) {
    return std::string("Could not verify: ") + e.what();
  }
}

void Editor::verify_signatures() {
  if (model_) ui_.show_signatures(verify_report());
}

// Runs the checks inside the dialog's callback, in the order password match, consent to replace,
// creation. The success message depends on made, which is set only when create_identity returns,
// so a cancelled or failed attempt shows none.
void Editor::create_certificate() {
  Record profile = load_profile();
  // Prefilled from the profile, with GB when no country is stored. The two password fields start
  // empty.
  EditorUi::IdentityForm start{text_in(profile, "name"), text_in(profile, "email"), text_in(profile, "org"),
                               or_else(text_in(profile, "country"), "GB"), "", ""};
  const std::string note =
      "Saved to " + default_pfx().string() + "\nA shareable .cer is written beside it. Valid 5 years.";
  std::optional<CertificatePaths> made;
  ui_.identity_dialog(start, note, [&](const EditorUi::IdentityForm& form) {
    if (form.password != form.repeated) {
      ui_.show_warning("Certificate", "Passwords don't match.");
      return false;
    }
    // Asked only when an identity file is found, and before create_identity runs, so declining
    // leaves the present certificate in place.
    if (identity_file() &&
        !ui_.ask_yes_no("Replace certificate?",
                        "You already have a certificate. Replace it?\n(Documents signed with the old one stay valid, "
                        "but recipients will need your new .cer.)"))
      return false;
    NewCertificate wanted{form.name, form.email, form.org, form.country, form.password};
    try {
      made = create_identity(wanted);
    } catch (const std::exception& e) {
      ui_.show_error("Certificate", e.what());
      return false;
    }
    return true;
  });
  if (made)
    ui_.show_info("Certificate created", "Certificate: " + made->pfx.string() + "\nShareable copy: " +
                                             made->cer.string() +
                                             "\n\nSend the .cer to people who receive your signed PDFs so their "
                                             "viewer can show the signature as trusted.");
}

void Editor::export_certificate() {
  const fs::path cer = default_cer();
  // Checked before the save dialog, so the user isn't asked for a target when there is nothing to
  // copy.
  if (!fs::exists(cer)) {
    ui_.show_warning("Certificate", "No certificate yet - use Sign > Create my certificate.");
    return;
  }
  std::optional<fs::path> target = ui_.ask_save_file(".cer", "my_certificate.cer");
  if (!target) return;
  try {
    // Without overwrite_existing the copy would throw if the chosen target already exists.
    fs::copy_file(cer, *target, fs::copy_options::overwrite_existing);
  } catch (const std::exception& e) {
    ui_.show_error("Certificate", e.what());
    return;
  }
  ui_.set_status("Certificate exported to " + target->string());
}

void Editor::open_trusted_folder() {
  const fs::path folder = trusted_dir();
  try {
    // Creates the folder on first use so there is something to open; a folder that already exists
    // is no error.
    fs::create_directories(folder);
    start_detached({"xdg-open", folder.string()});
  } catch (const std::exception& e) {
    ui_.show_error(kAppTitle, e.what());
  }
}

void Editor::signing_help() {
  // The text quotes menu entries and a tool by their labels, so renaming one means changing it
  // here too.
  ui_.show_info(
      "Digital signatures",
      "A digital signature is a cryptographic seal, not a picture. Any viewer (Acrobat, Edge, Chrome) can check who "
      "signed and whether the file was changed afterwards.\n\n"
      "1. Sign > Create my certificate - once. Makes a self-signed certificate protected by a password.\n"
      "2. Finish all edits, then Sign > Sign digitally (or the 'Digital sign' tool to place a visible block).\n"
      "3. The signed PDF is saved as a new file. Don't edit it again - that breaks the seal.\n\n"
      "Recipients see 'validity unknown' until they trust your certificate once: send them the .cer file (Sign > "
      "Export my certificate). To see other people's signatures as trusted, drop their .cer files into the "
      "trusted-certificates folder.\n\n"
      "Timestamps come from free public servers and prove when you signed, even after the certificate expires.");
}

}  // namespace oz::editor
