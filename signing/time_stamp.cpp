/*
 * Asks a service to stamp the SHA-256 digest of some bytes and takes the answer only when it
 * proves itself. request_time_stamp posts the request as DER and parses the reply, then compares
 * the reply with that same request object, which has to live until then. No usable HTTP reply ends
 * as unreachable, one that fails a check as refused.
 */
#include "signing/time_stamp.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <optional>

#include "base/log.h"
#include "signing/ossl_handles.h"

namespace oz {

namespace {

constexpr size_t MAX_REPLY = 1 << 20;

// libcurl hands the body over in pieces. Returning less than it offered makes it abort, so a reply
// growing past 1 MiB fails in post instead of arriving cut off.
size_t collect(char* data, size_t size, size_t count, void* out) {
  auto* reply = static_cast<std::string*>(out);
  if (reply->size() + size * count > MAX_REPLY) return 0;
  reply->append(data, size * count);
  return size * count;
}

TsReqPtr make_request(const std::string& data) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  TsReqPtr req(TS_REQ_new());
  TS_REQ_set_version(req.get(), 1);
  TS_MSG_IMPRINT* imprint = TS_MSG_IMPRINT_new();
  X509_ALGOR* algo = X509_ALGOR_new();
  X509_ALGOR_set0(algo, OBJ_nid2obj(NID_sha256), V_ASN1_NULL, nullptr);
  TS_MSG_IMPRINT_set_algo(imprint, algo);
  TS_MSG_IMPRINT_set_msg(imprint, digest, sizeof digest);
  TS_REQ_set_msg_imprint(req.get(), imprint);
  TS_MSG_IMPRINT_free(imprint);
  X509_ALGOR_free(algo);
  unsigned char nonce_bytes[8];
  RAND_bytes(nonce_bytes, sizeof nonce_bytes);
  // With the top bit cleared the nonce is a positive DER integer of at most 8 bytes: a first byte
  // of 0xff becomes 0x7f and needs no leading zero byte.
  nonce_bytes[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(nonce_bytes, sizeof nonce_bytes, nullptr);
  ASN1_INTEGER* nonce = BN_to_ASN1_INTEGER(bn, nullptr);
  TS_REQ_set_nonce(req.get(), nonce);
  ASN1_INTEGER_free(nonce);
  BN_free(bn);
  // Asks for the signer's certificate inside the token; token_signature_holds looks for the signer
  // nowhere else.
  TS_REQ_set_cert_req(req.get(), 1);
  return req;
}

std::optional<std::string> post(const std::string& url, const std::string& body, long seconds) {
  CURL* curl = curl_easy_init();
  if (!curl) return std::nullopt;
  std::string reply;
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/timestamp-query");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // libcurl keeps only the pointer, so body must outlive the transfer. The size is given because
  // DER may hold zero bytes, where a string length would stop.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, seconds);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
  CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  if (rc != CURLE_OK || status != 200) {
    log().info("time stamp from " + url + " failed: " + (rc != CURLE_OK ? curl_easy_strerror(rc) : "HTTP " + std::to_string(status)));
    return std::nullopt;
  }
  return reply;
}

// The token's one signer, found among the certificates it carries, signed what it holds.
bool token_signature_holds(PKCS7* token) {
  if (!token || !PKCS7_type_is_signed(token)) return false;
  STACK_OF(PKCS7_SIGNER_INFO)* infos = PKCS7_get_signer_info(token);
  if (sk_PKCS7_SIGNER_INFO_num(infos) != 1) return false;
  // The list is ours but its certificates still belong to the token, hence sk_X509_free below,
  // which frees the list alone.
  STACK_OF(X509)* signers = PKCS7_get0_signers(token, nullptr, 0);
  X509* signer = sk_X509_num(signers) == 1 ? sk_X509_value(signers, 0) : nullptr;
  bool holds = false;
  if (signer) {
    BioPtr content(PKCS7_dataInit(token, nullptr));
    if (content) {
      char chunk[4096];
      // Reading to the end runs the content through the digest in the BIO chain.
      // PKCS7_signatureVerify uses that digest, so without the loop a good token would fail.
      while (BIO_read(content.get(), chunk, sizeof chunk) > 0) {
      }
      holds = PKCS7_signatureVerify(content.get(), token, sk_PKCS7_SIGNER_INFO_value(infos, 0), signer) == 1;
    }
  }
  sk_X509_free(signers);
  return holds;
}

// What a reply must prove: granted, version 1, our imprint and our nonce, and a token that
// is signed. What a service may add (its name, accuracy, ordering, extensions) is its own.
bool proves_our_stamp(TS_REQ* req, TS_RESP* resp) {
  TsVerifyPtr check(TS_REQ_to_TS_VERIFY_CTX(req, nullptr));
  if (!check) return false;
  // TS_VFY_SIGNATURE is left out because it needs a store of roots; token_signature_holds checks
  // the signature against the carried certificate instead.
  TS_VERIFY_CTX_set_flags(check.get(), TS_VFY_VERSION | TS_VFY_IMPRINT | TS_VFY_NONCE);
  return TS_RESP_verify_response(check.get(), resp) && token_signature_holds(TS_RESP_get_token(resp));
}

}  // namespace

TimeStampAnswer request_time_stamp(const std::string& url, const std::string& data, long seconds) {
  using Outcome = TimeStampAnswer::Outcome;
  TsReqPtr req = make_request(data);
  std::optional<std::string> reply = post(url, to_der(req.get(), i2d_TS_REQ), seconds);
  if (!reply) return {};
  const unsigned char* p = reinterpret_cast<const unsigned char*>(reply->data());
  TsRespPtr resp(d2i_TS_RESP(nullptr, &p, static_cast<long>(reply->size())));
  std::string token = resp && proves_our_stamp(req.get(), resp.get()) ? to_der(TS_RESP_get_token(resp.get()), i2d_PKCS7) : "";
  if (token.empty()) {
    const char* why = ERR_reason_error_string(ERR_get_error());
    // Emptied so that a later reader of this thread's queue doesn't report an old failure.
    ERR_clear_error();
    log().info("time stamp from " + url + " refused: not a signed stamp over our request" +
               (why ? std::string(" (") + why + ")" : ""));
    return {Outcome::refused, {}};
  }
  return {Outcome::stamped, std::move(token)};
}

}  // namespace oz
