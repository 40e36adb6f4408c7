/*
 * Answers the page's calls that show, create and export the signing identity. The certificate file
 * and the saved profile are the state they share. identity_create checks the typed details, has
 * the files written and then reads them back through identity_record, so the page gets the record
 * identity_get would give, plus a status line. Showing and exporting take no password.
 */
#include "signing/identity_calls.h"

#include "base/errors.h"
#include "base/files.h"
#include "base/log.h"
#include "base/path_args.h"
#include "base/text.h"
#include "editing/stamps/signature_slots.h"
#include "shell/bridge/bridge.h"
#include "shell/docs/document_calls.h"
#include "shell/files/places.h"
#include "shell/files/save_target.h"
#include "signing/identity.h"

namespace oz {

namespace fs = std::filesystem;

namespace {

// Both halves are needed: a key file without a readable certificate, or the reverse, counts as no
// identity.
bool identity_exists() { return fs::exists(default_pfx()) && read_certificate(default_cer()) != nullptr; }

}  // namespace

// The profile's values are filled in either way, while the name, email, expiry and initials come
// from the certificate and are there only when "exists" is true.
Record identity_record() {
  Record profile = load_profile();
  // An empty stored reason counts as a missing one, so clearing it brings the default sentence
  // back.
  std::string reason = profile.value("reason", std::string());
  Record record = {{"exists", identity_exists()},
                   {"reason", reason.empty() ? "I approve this document" : reason},
                   {"location", profile.value("location", std::string())},
                   {"has_signature_image", load_signature("signature").has_value()},
                   {"profile_name", profile.value("name", std::string())},
                   {"profile_email", profile.value("email", std::string())}};
  if (!record["exists"].get<bool>()) return record;
  X509Ptr cert = read_certificate(default_cer());
  std::string name = common_name(cert.get());
  record["name"] = name;
  record["email"] = name_entry(cert.get(), NID_pkcs9_emailAddress);
  record["org"] = name_entry(cert.get(), NID_organizationName);
  record["expires"] = month_year(X509_get0_notAfter(cert.get()));
  record["expired"] = cert_expired(cert.get());
  record["initials"] = initials(name);
  return record;
}

Record identity_get(Bridge&, const Args& args) {
  args.at_most(0);
  return identity_record();
}

// A missing name or password counts as empty and is stopped by the checks before anything is
// written. The password is kept exactly as typed, since it has to match again at each signing.
Record identity_create(Bridge&, const Args& args) {
  args.at_most(5);
  NewCertificate wanted;
  wanted.name = trimmed(args.has(0) ? args.text(0) : "");
  wanted.password = args.has(1) ? args.text(1) : "";
  wanted.email = trimmed(args.has(2) ? args.text(2) : "");
  wanted.org = args.has(3) ? args.text(3) : "";
  wanted.country = args.has(4) ? args.text(4) : "";
  if (wanted.name.empty()) throw UserError("Type your name as you'd like it to appear on signatures.");
  if (wanted.password.size() < 6)
    throw UserError("Choose a password of at least 6 characters - you'll type it each time you sign.");
  ensure_config_dir();
  create_identity(wanted);
  log().info("signing identity created for " + wanted.name);
  Record record = identity_record();
  record["status"] = "Signing identity set up for " + wanted.name + ".";
  return record;
}

// Copies the certificate file only, not the key file. Without a path argument a save dialog asks
// for one; with no window to show it in, the answer is the certificate's own path and nothing is
// copied.
Record identity_export(Bridge& bridge, const Args& args) {
  args.at_most(1);
  std::optional<std::string> given = optional_path_arg(args, 0);
  X509Ptr cert = read_certificate(default_cer());
  if (!fs::exists(default_cer()) || !cert) throw UserError("Set up your signing identity first.");
  std::optional<fs::path> target;
  if (given) {
    target = fs::path(*given);
  } else {
    PageWindow* window = bridge.window();
    if (!window) return {{"saved", default_cer().string()}};
    std::string cn = common_name(cert.get());
    target = choose_save_target(*window, home_dir() / "Documents", (cn.empty() ? "My" : cn) + " - signing certificate.cer",
                                {FileFilter{"Certificate", {"*.cer"}}}, extension_rule(".cer"));
    if (!target) return {{"cancelled", true}};
  }
  // A path given as an argument has not been through the dialog's extension rule, so the rule is
  // applied here for both.
  target = extension_rule(".cer")(*target);
  need_folder_of(*target);
  write_file_atomic(*target, read_file(default_cer()));
  return {{"saved", target->string()},
          {"status", "Saved " + target->filename().string() +
                         ". Send it to the people who receive your signed documents."}};
}

}  // namespace oz
