// The routes that make a PDF copy: each writes the work file or throws.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/errors.h"

namespace oz::routes {

// A converter ran past its time limit: the sentence says so.
struct RouteTimedOut : UserError {
  using UserError::UserError;
};

void via_office(const std::filesystem::path& src, const std::filesystem::path& work,
                const std::optional<std::string>& kind);
// LibreOffice headless with a private profile of its own; `seconds` is the time limit.
void via_libreoffice(const std::filesystem::path& src, const std::filesystem::path& work, double seconds = 180);
// Each picture frame a page whose longer side is 842 points. Answers a note when only the
// first frames were taken, else "".
std::string via_image(const std::filesystem::path& src, const std::filesystem::path& work);
// E-books, XPS and SVG through MuPDF's own document handlers.
void via_mupdf(const std::filesystem::path& src, const std::filesystem::path& work);
// The file's words laid out as A4 pages.
void via_text(const std::filesystem::path& src, const std::filesystem::path& work);

// The sentence for a password-protected Office or OpenDocument file, or empty.
std::string password_problem(const std::filesystem::path& src);

}  // namespace oz::routes
