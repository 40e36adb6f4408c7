// Signing a PDF: an incremental update that adds a PAdES signature (ETSI.CAdES.detached),
// visible in a box or invisible, with a time stamp when a service answers.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/record.h"
#include "document/model/pdf_model.h"
#include "signing/identity.h"

namespace oz {

struct SignOptions {
  std::filesystem::path pfx_path = default_pfx();
  std::string password;
  std::string reason;
  std::string location;
  std::string contact;
  std::string field_name;
  int page = 0;
  std::optional<std::array<double, 4>> box;  // PDF coordinates, origin bottom left; none: invisible
  std::optional<std::string> image;          // PNG bytes
  bool timestamp = true;
  std::string certify = "no";  // "no", "forms" or "lock"
  std::vector<std::string> tsa_urls;
  long tsa_timeout = 10;  // seconds per service
  std::string document_password;  // an encrypted input stays encrypted with it
};

// The report's warning when a service answered but its stamp couldn't be taken.
inline constexpr const char* STAMP_REFUSED_WARNING =
    "A timestamp server answered, but its timestamp didn't check out - signed with the local clock instead.";

// The services tried when the settings name none.
std::vector<std::string> default_tsa_urls();
// The services the settings' "tsa_urls" list names (an empty list: none), else the default ones.
std::vector<std::string> tsa_urls();

using PdfInput = std::variant<std::filesystem::path, std::string>;  // a path, or the bytes

// What signing an open document reads: the file behind it when that holds every change, so
// earlier signatures and the file's protection stay as they are; else the document written
// out (unsaved edits included) with the file's own protection.
PdfInput signing_input(PdfModel& model, const std::optional<std::filesystem::path>& file);

// A page-space rectangle as SignOptions' box. Not through MuPDF's page transformation, which
// turns with the page: the box would land elsewhere on a turned page.
std::array<double, 4> signature_box(const PageFrame& frame, Rect page_rect);

// {field, timestamped, tsa, signer, warning?, output}; SigningError sentences on failure,
// and then no output is written.
Record sign_pdf(const PdfInput& pdf, const std::filesystem::path& output, const SignOptions& options);
// The same with the identity opened already (every opening derives the file's keys again,
// the bulk of signing's time); options.pfx_path and password are not read again.
Record sign_pdf(const PdfInput& pdf, const std::filesystem::path& output, const SignOptions& options,
                const Identity& identity);

}  // namespace oz
