// Signing the open document into "<stem>_signed.pdf" beside it.

#include "base/errors.h"
#include "base/files.h"
#include "base/log.h"
#include "base/safe.h"
#include "base/text.h"
#include "document/model/pdf_model.h"
#include "editing/stamps/signature_slots.h"
#include "shell/bridge/bridge.h"
#include "shell/docs/document_calls.h"
#include "signing/identity_calls.h"
#include "signing/sign_pdf.h"

namespace oz {

namespace fs = std::filesystem;

namespace {

// Runs before the document is read or an output name is claimed. Expiry comes last because it is
// checked on the certificate opened with the password.
void check_identity(const std::string& password) {
  if (!fs::exists(default_pfx()) || !read_certificate(default_cer())) throw UserError("Set up your signing identity first.");
  Identity identity;
  try {
    identity = open_identity(default_pfx(), password);
  } catch (const SigningError&) {
    throw UserError("That password doesn't match your signing identity. Check Caps Lock and try again.");
  }
  if (cert_expired(identity.cert.get()))
    throw UserError("Your signing identity has expired. Set up a new one (it takes a few seconds).");
}

// What signing needs once the lock is released. Filled bytes mean the document was written out of
// memory; empty ones mean that source is the file to sign.
struct ToSign {
  std::string bytes;
  fs::path output;
  fs::path source;
};

// Under the lock: what to sign, where the box goes, and the picture.
ToSign read_document(Bridge& bridge, const Record& o, SignOptions& options) {
  // Held only until this function returns. Signing itself, with its network requests, runs without
  // the lock, so everything it needs is copied out here.
  auto held = bridge.lock();
  PdfModel& model = bridge.need_doc();
  Tab& tab = bridge.tab();
  // The tab's source decides the folder and name, then the model's own path, then a stand-alone
  // "Document.pdf".
  fs::path place = tab.source ? *tab.source : model.path() ? *model.path() : documents_dir() / "Document.pdf";
  std::string stem = place.stem().string();
  // The suffix has 7 characters: "report_edited" becomes "report", and the output
  // "report_signed.pdf". A stem that is nothing but "_edited" is kept, as cutting it would leave
  // no name.
  if (stem.size() > 7 && stem.ends_with("_edited")) stem.resize(stem.size() - 7);
  if (o.contains("rect") && o["rect"].is_array()) {
    int page = o.value("page", 0);
    if (page < 0 || page >= model.page_count()) throw UserError("That page doesn't exist.");
    const Record& r = o["rect"];
    if (r.size() < 4) throw ArgError("rect");
    Rect on_page = model.rect_to_page(page, r[0].get<double>(), r[1].get<double>(), r[2].get<double>(), r[3].get<double>());
    options.page = page;
    options.box = signature_box(model.frame(page), on_page);
    if (o.value("with_image", false)) {
      // A signature sent with the call wins over the stored one; with neither, the box has no
      // picture.
      std::optional<Record> stored;
      if (o.contains("sig") && !o["sig"].is_null()) stored = build_signature(o["sig"]);
      else stored = load_signature("signature");
      if (stored) options.image = signature_art(*stored).png;
    }
  }
  std::string password = tab.password.value_or("");
  options.document_password = password;
  ToSign what{{}, claim_unique(place.parent_path() / (stem + "_signed.pdf"), "Couldn't find a free name for the signed copy."), place};
  std::optional<fs::path> file = on_disk(tab);
  PdfInput input = signing_input(model, file);
  // In the other branch source keeps the place the name was made from, which then serves only the
  // log line.
  if (const fs::path* path = std::get_if<fs::path>(&input))
    what.source = *path;
  else
    what.bytes = std::move(std::get<std::string>(input));
  return what;
}

}  // namespace

// The identity is checked first, the document is read under the lock, and signing then works on
// the copied values. The profile is updated only after success.
Record sign_document(Bridge& bridge, const Args& args) {
  args.at_most(1);
  Record o = args.has(0) ? args.at(0) : Record::object();
  if (!o.is_object()) throw ArgError("options");
  // The null default makes a missing key and one of the wrong type look the same, so either falls
  // back: texts to empty, the timestamp to on.
  std::string password = o.value("password", Record()).is_string() ? o["password"].get<std::string>() : "";
  check_identity(password);

  SignOptions options;
  options.password = password;
  options.reason = trimmed(o.value("reason", Record()).is_string() ? o["reason"].get<std::string>() : "");
  options.location = trimmed(o.value("location", Record()).is_string() ? o["location"].get<std::string>() : "");
  options.timestamp = o.value("timestamp", Record()).is_boolean() ? o["timestamp"].get<bool>() : true;
  options.certify = o.value("lock", false) ? "lock" : "no";
  options.tsa_urls = tsa_urls();
  ToSign what = read_document(bridge, o, options);

  Record report;
  try {
    if (what.bytes.empty()) report = sign_pdf(what.source, what.output, options);
    else report = sign_pdf(what.bytes, what.output, options);
  } catch (...) {
    std::error_code ec;
    fs::remove(what.output, ec);  // the claimed, still empty name
    throw;
  }
  // Empty texts are saved too, so clearing the reason or location also clears the remembered one.
  save_profile({{"reason", options.reason}, {"location", options.location}});
  log().info("signed " + what.source.string() + " -> " + what.output.string());
  std::string status = "Signed and saved as " + what.output.filename().string() + ".";
  if (report.contains("warning"))
    status += report["warning"] == STAMP_REFUSED_WARNING ? " (The timestamp server's answer didn't check out - the PC's clock was used.)"
                                                         : " (No internet timestamp - the PC's clock was used.)";
  return {{"signed", what.output.string()},
          {"name", what.output.filename().string()},
          {"timestamped", report["timestamped"]},
          {"status", status}};
}

}  // namespace oz
