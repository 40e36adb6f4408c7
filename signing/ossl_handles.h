// Owning handles for the OpenSSL objects signing uses.
#pragma once

#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/ts.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

namespace oz {

// The free function is part of the type, so the deleter holds no data and the handle stays as
// small as a plain pointer.
template <class T, void (*Free)(T*)>
struct OsslFree {
  void operator()(T* p) const noexcept {
    if (p) Free(p);
  }
};
template <class T, void (*Free)(T*)>
using OsslPtr = std::unique_ptr<T, OsslFree<T, Free>>;

using PkeyPtr = OsslPtr<EVP_PKEY, EVP_PKEY_free>;
using X509Ptr = OsslPtr<X509, X509_free>;
using P12Ptr = OsslPtr<PKCS12, PKCS12_free>;
using CmsPtr = OsslPtr<CMS_ContentInfo, CMS_ContentInfo_free>;
using BioPtr = OsslPtr<BIO, BIO_free_all>;
using MdCtxPtr = OsslPtr<EVP_MD_CTX, EVP_MD_CTX_free>;
using TsReqPtr = OsslPtr<TS_REQ, TS_REQ_free>;
using TsRespPtr = OsslPtr<TS_RESP, TS_RESP_free>;
using TsVerifyPtr = OsslPtr<TS_VERIFY_CTX, TS_VERIFY_CTX_free>;

// The DER encoding of an object through its i2d function.
template <class T, class I2d>
std::string to_der(T* object, I2d i2d) {
  // Given a null pointer, i2d allocates the buffer itself, and that buffer has to go back through
  // OPENSSL_free.
  unsigned char* out = nullptr;
  int n = i2d(object, &out);
  // A failed encoding comes back as an empty string, so callers check for empty and not for an
  // exception.
  if (n <= 0) return {};
  std::string der(reinterpret_cast<char*>(out), static_cast<size_t>(n));
  OPENSSL_free(out);
  return der;
}

}  // namespace oz
