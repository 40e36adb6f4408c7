/*
 * Builds the signed attributes with OpenSSL's CMS code but makes the RSA signature itself, over a
 * DER encoding put together here. The order matters: the attributes must be complete before they
 * are encoded and signed, and the stamper needs the finished signature value. Failures in the
 * OpenSSL steps that are checked come out as SigningError.
 */
#include "signing/cades.h"

#include <algorithm>
#include <vector>

#include "base/errors.h"
#include "signing/ossl_handles.h"

namespace oz {

namespace {

// DER orders a SET OF by its members' encodings.
std::string signed_attributes_der(CMS_SignerInfo* si) {
  std::vector<std::string> parts;
  for (int i = 0; i < CMS_signed_get_attr_count(si); ++i)
    parts.push_back(to_der(CMS_signed_get_attr(si, i), i2d_X509_ATTRIBUTE));
  std::sort(parts.begin(), parts.end());
  std::string body;
  for (const std::string& part : parts) body += part;
  std::string der(1, '\x31');
  size_t n = body.size();
  // Below 128 the length is one byte; above, a count byte comes first. A body of 300 bytes
  // (0x012C) gives 82 01 2C.
  if (n < 0x80) {
    der += static_cast<char>(n);
  } else {
    std::string len;
    for (; n; n >>= 8) len.insert(len.begin(), static_cast<char>(n & 0xff));
    der += static_cast<char>(0x80 | len.size());
    der += len;
  }
  return der + body;
}

std::string rsa_sign(EVP_PKEY* key, const std::string& data) {
  MdCtxPtr ctx(EVP_MD_CTX_new());
  size_t n = 0;
  if (EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key) <= 0 ||
      EVP_DigestSign(ctx.get(), nullptr, &n, reinterpret_cast<const unsigned char*>(data.data()), data.size()) <= 0)
    throw SigningError("The document could not be signed.");
  std::string sig(n, '\0');
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &n,
                     reinterpret_cast<const unsigned char*>(data.data()), data.size()) <= 0)
    throw SigningError("The document could not be signed.");
  // The first EVP_DigestSign call only asked for the largest size; the second set n to the bytes
  // really written.
  sig.resize(n);
  return sig;
}

}  // namespace

std::string cades_signature(const std::string& sha256, X509* cert, EVP_PKEY* key, const TimeStamper& stamper) {
  const unsigned flags = CMS_PARTIAL | CMS_DETACHED | CMS_BINARY;
  CmsPtr cms(CMS_sign(nullptr, nullptr, nullptr, nullptr, flags));
  if (!cms) throw SigningError("The document could not be signed.");
  CMS_set_detached(cms.get(), 1);
  // CMS_PARTIAL puts off OpenSSL's own signing, which would add a signingTime; CMS_CADES adds the
  // signing certificate attribute.
  CMS_SignerInfo* si = CMS_add1_signer(cms.get(), cert, key, EVP_sha256(), CMS_PARTIAL | CMS_NOSMIMECAP | CMS_CADES);
  if (!si ||
      !CMS_signed_add1_attr_by_NID(si, NID_pkcs9_contentType, V_ASN1_OBJECT, OBJ_nid2obj(NID_pkcs7_data), -1) ||
      !CMS_signed_add1_attr_by_NID(si, NID_pkcs9_messageDigest, V_ASN1_OCTET_STRING, sha256.data(),
                                   static_cast<int>(sha256.size())))
    throw SigningError("The document could not be signed.");
  std::string value = rsa_sign(key, signed_attributes_der(si));
  ASN1_STRING_set(CMS_SignerInfo_get0_signature(si), value.data(), static_cast<int>(value.size()));
  if (stamper) {
    // The token goes in unsigned, so adding it leaves the signed bytes as they were.
    if (std::optional<std::string> token = stamper(value))
      CMS_unsigned_add1_attr_by_NID(si, NID_id_smime_aa_timeStampToken, V_ASN1_SEQUENCE, token->data(),
                                    static_cast<int>(token->size()));
  }
  return to_der(cms.get(), i2d_CMS_ContentInfo);
}

}  // namespace oz
