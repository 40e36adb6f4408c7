// A protected file's own encryption (its encryption dictionary, file identifier and the
// password it was opened with), kept apart from the document so that a later copy can be
// written with exactly the same passwords and permissions.
#pragma once

#include <optional>
#include <string>

#include "document/mupdf/mu_handles.h"

namespace oz {

class FileProtection {
 public:
  // The protection of `doc`, opened with `password`; an unencrypted document has none.
  static std::optional<FileProtection> of(pdf_document* doc, const std::string& password);

  // Gives `copy` (a document built in memory, not encrypted) this protection, and answers
  // the write options that keep it.
  pdf_write_options put_on(pdf_document* copy, pdf_write_options options) const;

  // The password a copy with this protection opens with.
  const std::string& password() const { return password_; }

 private:
  FileProtection(DocPtr holder, std::string password) : holder_(std::move(holder)), password_(std::move(password)) {}

  DocPtr holder_;  // a small document whose trailer holds /Encrypt and /ID
  std::string password_;
};

}  // namespace oz
