// A detached CAdES signature (the CMS inside a PAdES signature) over a SHA-256 digest:
// contentType, messageDigest and signingCertificateV2 signed, no signingTime (the PDF's
// /M holds the time), and an RFC 3161 token as an unsigned attribute when one was had.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace oz {

// Asked with the signature value; answers the DER time-stamp token, or none.
using TimeStamper = std::function<std::optional<std::string>(const std::string& signature_value)>;

// The DER ContentInfo; SigningError when OpenSSL refuses.
std::string cades_signature(const std::string& sha256, X509* cert, EVP_PKEY* key, const TimeStamper& stamper = {});

}  // namespace oz
