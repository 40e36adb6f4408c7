// Checking a PDF's signatures offline: the signed bytes, the signature itself, whether the
// signer leads to a trust root (our own certificate and the trusted folder), its time
// stamp, and what kind of changes followed it. No network is ever used: files are checked
// as they open, and fetching would call addresses their authors chose.
#pragma once

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "base/record.h"

namespace oz {

using PdfSource = std::variant<std::filesystem::path, std::string>;  // a path, or the bytes

// One record per signature in the file's order: {field, signer, name, signed_at, timestamp,
// intact, valid, trusted, modified_after, covers_whole_doc, certification, lock (the
// certification's permission level, 0 for none), lock_broken, summary, fingerprint}; a signature that can't be checked at all: {field, intact, valid, trusted,
// error}. A file that can't be read as a PDF fails as MuPDF does. An encrypted file is read
// with `password`: its signing times are encrypted strings.
Record verify_pdf(const PdfSource& pdf, const std::string& password = "");

// The DER signing certificate of the n-th signature, or empty.
std::string signer_certificate(const PdfSource& pdf, size_t index, const std::string& password = "");

// "ok", "warn" or "bad" and one sentence for one result; `who` is the signer's name.
struct Verdict {
  std::string level;
  std::string sentence;
};
Verdict verdict(const Record& result, const std::string& who);

// The plain text report of the desktop editor.
std::string describe(const Record& results);

}  // namespace oz
