// The signing identity: a self-signed certificate and its key in the data folder, the
// signer profile, and what the page shows of a certificate.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/record.h"
#include "signing/ossl_handles.h"

namespace oz {

std::filesystem::path default_pfx();      // my_certificate.pfx
std::filesystem::path default_cer();      // my_certificate.cer
std::filesystem::path profile_file();     // signer.json
std::filesystem::path trusted_dir();      // trusted

struct CertificatePaths {
  std::filesystem::path pfx;
  std::filesystem::path cer;
};

struct NewCertificate {
  std::string name, email, org, country, password;
  int years = 5;
  int key_bits = 3072;
};

// Writes both files, replacing any; SigningError for an empty name or password.
CertificatePaths create_certificate(const NewCertificate& wanted, const std::filesystem::path& pfx = default_pfx(),
                                    const std::filesystem::path& cer = default_cer());

struct Identity {
  PkeyPtr key;
  X509Ptr cert;
};
// Opens the PKCS#12 file with the password (SigningError when it can't).
Identity open_identity(const std::filesystem::path& pfx, const std::string& password);

// {subject, name, valid_from, valid_to, expired, self_signed}; opening tests the password.
Record certificate_info(const std::filesystem::path& pfx, const std::string& password);
Record certificate_info(const Identity& identity);

// A certificate file as DER, else PEM; null when neither.
X509Ptr read_certificate(const std::filesystem::path& file);

// "Common Name: Ann Lee, Email Address: ann@example.org, ..."
std::string subject_text(X509* cert);
// The certificate's own common name (commas and all), empty when it has none.
std::string common_name(X509* cert);
std::string name_entry(X509* cert, int nid);
// YYYY-MM-DD HH:MM+00:00
std::string utc_text(const ASN1_TIME* when);
bool cert_expired(X509* cert);
std::string month_year(const ASN1_TIME* when);  // "Oct 2031"

// Two capitals from a name ("J.R. Smith" -> "JS"); "?" when empty.
std::string initials(const std::string& name);

Record load_profile();
// Merges the values that are not null into the profile.
void save_profile(const Record& values);

// The identity file signing starts from: the profile's pfx when that file is there, else the
// default one when it is; none when neither is.
std::optional<std::filesystem::path> identity_file();

// A new identity at the default paths, the profile keeping its details and its pfx, so the
// next signing proposes the new file and not one made before.
CertificatePaths create_identity(const NewCertificate& wanted);

}  // namespace oz
