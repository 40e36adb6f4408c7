// Fixtures and outside readers for the signing tests.
#pragma once

#include <filesystem>
#include <string>

#include "signing/identity.h"

namespace oz::test {

struct Ran {
  int status;
  std::string output;  // stdout and stderr
};
// Runs a shell command line built from trusted test values.
Ran run(const std::string& command);
std::string quoted(const std::filesystem::path& path);

// A Ghostscript PDF of `pages` A4 pages with a line of text each.
std::filesystem::path ghostscript_pdf(const std::filesystem::path& folder, int pages = 2);

// The test identity (2048-bit, its key file quick to open), made once per build of the
// tests, put in the data folder.
const std::string& test_password();
void make_test_identity(const std::string& name = "Ann Lee");
// The .pfx create_certificate makes for `wanted`, its key file wrapped with few rounds, made
// once per build of the tests; and the DER certificate in such a file.
std::filesystem::path quick_identity(const NewCertificate& wanted);
std::string certificate_der(const std::filesystem::path& pfx, const std::string& password);

// An NSS database trusting `cer` (empty: no certificate), for pdfsig -nssdir.
std::filesystem::path nss_db(const std::filesystem::path& folder, const std::filesystem::path& cer);

// Part of the first page as pdftoppm draws it in grey, at `dpi`; x, y, w, h in pixels from
// the top left of the page as shown.
struct GreyPicture {
  int w = 0, h = 0;
  std::string pixels;  // one byte a pixel, rows from the top
  bool dark(int x, int y) const { return static_cast<unsigned char>(pixels[size_t(y) * w + x]) < 128; }
  int dark_in_row(int y, int x0, int x1) const;
  int dark_in_column(int x, int y0, int y1) const;
};
GreyPicture pdftoppm_grey(const std::filesystem::path& pdf, int dpi, int x, int y, int w, int h);

// pdfsig's report of a file.
std::string pdfsig(const std::filesystem::path& pdf, const std::filesystem::path& db);

// The DER CMS of the n-th signature (from pdfsig -dump).
std::string dumped_cms(const std::filesystem::path& pdf, int n = 1);

}  // namespace oz::test

namespace oz::test {

// pdfsig -add-signature (adbe.pkcs7.detached) with an NSS self-signed key of that name.
std::filesystem::path foreign_signed(const std::filesystem::path& input, const std::filesystem::path& output,
                                     const std::string& common_name);

// Adds a text note on page 0 in an incremental update, as a later editor would.
void append_annotation(const std::filesystem::path& pdf);

}  // namespace oz::test
