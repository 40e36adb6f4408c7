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

// The test identity, made once per process (2048-bit for speed), in the data folder.
const std::string& test_password();
void make_test_identity(const std::string& name = "Ann Lee");

// An NSS database trusting `cer` (empty: no certificate), for pdfsig -nssdir.
std::filesystem::path nss_db(const std::filesystem::path& folder, const std::filesystem::path& cer);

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
