// The page calls that check the open file's signatures and trust their signers, and the
// core's signature hook.
#include "base/errors.h"
#include "base/files.h"
#include "base/log.h"
#include "base/safe.h"
#include "base/text.h"
#include "document/model/pdf_model.h"
#include "shell/bridge/bridge.h"
#include "shell/docs/document_calls.h"
#include "shell/files/open_external.h"
#include "signing/identity.h"
#include "signing/identity_calls.h"
#include "signing/sign_part.h"
#include "signing/verify_pdf.h"

namespace oz {

namespace fs = std::filesystem;

namespace {

constexpr const char* GONE = "That signature isn't in the file any more.";

// What a check needs from the tab, copied out so that the slow work can go on without the bridge's
// lock.
struct OnDisk {
  fs::path file;
  bool unsaved = false;
  std::string password;  // the tab's, which the file on disk keeps
};

// The lock is held only until this returns. A tab with no file on disk ends in a UserError;
// unsaved edits don't stop the check, they are only passed on in the report.
OnDisk file_on_disk(Bridge& bridge) {
  auto held = bridge.lock();
  Tab& tab = bridge.tab();
  std::optional<fs::path> file = on_disk(tab);
  if (!file) throw UserError("Save the document first.");
  return {*file, tab.model && tab.model->dirty(), tab.password.value_or("")};
}

std::string who_of(const Record& result) {
  std::string name = result.value("name", std::string());
  return name.empty() ? "someone" : name;
}

Record report_of(const OnDisk& disk) {
  Record results = verify_pdf(disk.file, disk.password);  // slow: outside the lock
  Record entries = Record::array();
  for (size_t i = 0; i < results.size(); ++i) {
    const Record& r = results[i];
    Verdict v = verdict(r, who_of(r));
    bool trusted = r.value("trusted", false);
    Record when = r.value("signed_at", Record());
    // A missing time, or a text nice_time can't read, leaves "when" null.
    auto nice = when.is_string() ? nice_time(when.get<std::string>()) : std::nullopt;
    // "can_trust" needs an "ok" verdict, a signer not yet trusted and a certificate that can't
    // issue others. A result without "can_issue" counts as one that can, which is also how
    // trust_signer reads it.
    entries.push_back({{"index", i},
                       {"signer", who_of(r)},
                       {"when", nice ? Record(*nice) : Record()},
                       {"level", v.level},
                       {"sentence", here(v.sentence)},
                       {"trusted", trusted},
                       {"timestamped", r.value("timestamp", Record()).is_string()},
                       {"locked", r.value("certification", false)},
                       {"lock", r.value("lock", 0)},
                       {"lock_broken", r.value("lock_broken", false)},
                       {"can_trust", v.level == "ok" && !trusted && !r.value("can_issue", true)},
                       {"fingerprint", r.value("fingerprint", std::string())}});
  }
  return {{"file", disk.file.filename().string()}, {"signatures", entries}, {"unsaved_edits", disk.unsaved}};
}

Record verify_report(Bridge& bridge, const Args& args) {
  args.at_most(0);
  return report_of(file_on_disk(bridge));
}

// Letters, digits, spaces, "-", "_" and "." of the name, or "signer".
std::string file_stem(const std::string& name) {
  std::string kept;
  // Bytes from 0x80 up are kept whole, so letters written as several UTF-8 bytes survive; a slash
  // is dropped, so the name can't lead into another folder.
  for (unsigned char c : name)
    if (std::isalnum(c) || c == ' ' || c == '-' || c == '_' || c == '.' || c >= 0x80) kept += static_cast<char>(c);
  // Dots and spaces go from the front, only spaces from the end: " ..Ann/Lee " has become "
  // ..AnnLee " by now and ends as "AnnLee". A name of nothing but dots and spaces becomes
  // "signer".
  size_t a = kept.find_first_not_of(" ."), b = kept.find_last_not_of(' ');
  kept = a == std::string::npos ? "" : kept.substr(a, b - a + 1);
  return kept.empty() ? "signer" : kept;
}

// Another certificate of the same name gets its own file, never over the first.
fs::path trust_file(const std::string& name, const std::string& der) {
  fs::path wanted = trusted_dir() / (file_stem(name) + ".cer");
  // Tries "Ann.cer", then "Ann (2).cer" and so on up to 999. The first free name wins, but a file
  // that already holds this very certificate is returned too, so trusting a signer again makes no
  // second copy. A file that can't be read as a certificate is passed over and kept.
  for (int n = 1; n < 1000; ++n) {
    fs::path file = n == 1 ? wanted : trusted_dir() / (file_stem(name) + " (" + std::to_string(n) + ").cer");
    if (!fs::exists(file)) return file;
    X509Ptr there = read_certificate(file);
    if (there && to_der(there.get(), i2d_X509) == der) return file;
  }
  throw UserError("Too many trusted certificates of that name.");
}

// The index comes from a report the page got earlier, and the file may have changed since. So the
// file is verified again, and when the page also sends the fingerprint it must match the one now
// at that index; otherwise another signer could be trusted by mistake.
Record trust_signer(Bridge& bridge, const Args& args) {
  args.at_most(2);
  int64_t index = args.integer(0);
  OnDisk disk = file_on_disk(bridge);
  Record results = verify_pdf(disk.file, disk.password);
  // The sign is tested before the cast, which would turn -1 into a huge index.
  if (index < 0 || static_cast<size_t>(index) >= results.size()) throw UserError(GONE);
  const Record& r = results[static_cast<size_t>(index)];
  if (args.has(1) && args.text(1) != r.value("fingerprint", std::string())) throw UserError(GONE);
  std::string der = signer_certificate(disk.file, static_cast<size_t>(index), disk.password);
  if (der.empty()) throw UserError("This signature carries no certificate to trust.");
  // One click must not trust every name such a certificate can mint.
  if (r.value("can_issue", true))
    throw UserError("This signer's certificate can issue certificates for others, so it can't be trusted here.");
  fs::create_directories(trusted_dir());
  std::string name = who_of(r);
  write_file_atomic(trust_file(name, der), der);
  log().info("trusted signer " + name);
  // Verifies once more, now that the certificate is written, instead of reusing the results from
  // before.
  Record report = report_of(disk);
  report["status"] = here(name + " is now trusted on this PC.");
  return report;
}

Record trusted_folder(Bridge&, const Args& args) {
  args.at_most(0);
  // Made first, as nobody may have been trusted yet and there would be no folder to open.
  fs::create_directories(trusted_dir());
  open_external(trusted_dir().string());
  return {{"ok", true}};
}

// The core's view: {signer (name), signed_at, intact, changes, trusted, error}.
Record hook_results(const fs::path& file, const std::string& password) {
  Record list = Record::array();
  Record results;
  try {
    results = verify_pdf(file, password);
  } catch (const std::exception& e) {
    log().warning(std::string("signature check failed: ") + e.what());
    return list;
  }
  for (const Record& r : results) {
    // A result may lack "error" or hold it as null; both mean that this signature could be
    // checked.
    bool failed = r.contains("error") && !r["error"].is_null();
    Record when = r.value("signed_at", Record());
    // "intact" asks for both flags of the result, and a "signed_at" of "?" is passed on as null,
    // like a missing one.
    list.push_back({{"signer", r.value("name", std::string())},
                    {"signed_at", when.is_string() && when != "?" ? when : Record()},
                    {"intact", r.value("intact", false) && r.value("valid", false)},
                    {"changes", r.value("modified_after", Record())},
                    {"trusted", r.value("trusted", false)},
                    {"error", failed ? r["error"] : Record()}});
  }
  return list;
}

}  // namespace

void add_sign_part(Bridge& bridge) {
  CallTable& calls = bridge.calls();
  // The first entry spells out std::pair so that the list's type can be deduced from it; every
  // function here must therefore have the same signature.
  for (auto [name, fn] : {std::pair{"identity_get", &identity_get}, {"identity_create", &identity_create},
                          {"identity_export", &identity_export}, {"sign_document", &sign_document},
                          {"verify_report", &verify_report}, {"trust_signer", &trust_signer},
                          {"trusted_folder", &trusted_folder}})
    calls.add({name, "SignMixin", Wrapper::safe, fn});
  bridge.hooks.verify_pdf = hook_results;
}

}  // namespace oz
