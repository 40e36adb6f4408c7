/*
 * Checks each signature of a PDF on three separate counts: the digest over its byte ranges, the
 * signature over its attributes, and a chain to a known root. check_all lists the signed fields,
 * reads each into a Pending, hashes the ranges together, and only then lets finish_check judge
 * them and look for later changes. The lists keep one order throughout, so an index means the same
 * signature in each. verdict and describe turn the finished records into sentences without
 * touching the file.
 */
#include "signing/verify_pdf.h"

#include <openssl/err.h>
#include <openssl/sha.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "base/errors.h"
#include "base/files.h"
#include "document/mupdf/mu_handles.h"
#include "document/mupdf/mu_pdf.h"
#include "signing/byte_source.h"
#include "signing/change_kinds.h"
#include "signing/identity.h"
#include "signing/mu_file_io.h"
#include "signing/range_digests.h"

namespace oz {

namespace fs = std::filesystem;

namespace {

using StorePtr = OsslPtr<X509_STORE, X509_STORE_free>;
using StoreCtxPtr = OsslPtr<X509_STORE_CTX, X509_STORE_CTX_free>;
using CertsPtr = std::unique_ptr<STACK_OF(X509), decltype([](STACK_OF(X509)* s) { sk_X509_pop_free(s, X509_free); })>;

// The roots are default_cer, when it exists, and the certificates in trusted_dir. A file that
// read_certificate gives nothing for is skipped, and through ec a missing folder gives an empty
// listing instead of an exception. The store takes its own reference, so cert may go when add
// returns.
StorePtr trust_roots() {
  StorePtr store(X509_STORE_new());
  auto add = [&](const fs::path& file) {
    if (X509Ptr cert = read_certificate(file)) X509_STORE_add_cert(store.get(), cert.get());
  };
  if (fs::exists(default_cer())) add(default_cer());
  std::error_code ec;
  for (const char* ext : {".cer", ".crt", ".pem"}) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(trusted_dir(), ec))
      if (entry.path().extension() == ext) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) add(file);
  }
  return store;
}

struct SignedField {
  std::string name;
  pdf_obj* v;  // borrowed from the document
};

// Walks the field tree downwards. The type may be inherited from a parent, but the value is read
// from the field itself, so the children of a signed field aren't listed as signatures again. A
// signature field without a value dictionary isn't signed and is passed over. The depth limit ends
// the walk when damaged /Kids lead back to a parent.
void collect(fz_context* ctx, pdf_obj* fields, std::vector<SignedField>& out, int depth) {
  if (depth > 32) return;
  for (int i = 0; i < pdf_array_len(ctx, fields); ++i) {
    pdf_obj* field = pdf_array_get(ctx, fields, i);
    pdf_obj* v = pdf_dict_get(ctx, field, PDF_NAME(V));
    if (pdf_name_eq(ctx, pdf_dict_get_inheritable(ctx, field, PDF_NAME(FT)), PDF_NAME(Sig)) && pdf_is_dict(ctx, v)) {
      char* name = pdf_field_name(ctx, field);
      out.push_back({name ? name : "", v});
      fz_free(ctx, name);
    }
    collect(ctx, pdf_dict_get(ctx, field, PDF_NAME(Kids)), out, depth + 1);
  }
}

std::vector<SignedField> signed_fields(pdf_document* doc) {
  std::vector<SignedField> out;
  mu_try([&](fz_context* ctx) noexcept {
    fz_try(ctx) collect(ctx, pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/AcroForm/Fields"), out, 0);
    fz_catch(ctx) out.clear();
  });
  return out;
}

// "D:20261016093000+02'00'" as "2026-10-16 09:30+02:00".
std::string pdf_time_text(const std::string& d) {
  std::string s = d.rfind("D:", 0) == 0 ? d.substr(2) : d;
  if (s.size() < 12 || !std::all_of(s.begin(), s.begin() + 12, ::isdigit)) return "?";
  std::string zone = "+00:00";
  // Digits 12 and 13 are the seconds, which are dropped; the zone is looked for at 14. In the
  // example that is '+', with the hours at 15, an apostrophe at 17 and the minutes at 18. Without
  // a sign there, as for Z, the zone is +00:00.
  size_t z = 14 <= s.size() ? 14 : s.size();
  if (z < s.size() && (s[z] == '+' || s[z] == '-') && s.size() >= z + 3) {
    std::string mm = s.size() >= z + 6 ? s.substr(z + 4, 2) : "00";
    zone = std::string(1, s[z]) + s.substr(z + 1, 2) + ":" + mm;
  }
  return s.substr(0, 4) + "-" + s.substr(4, 2) + "-" + s.substr(6, 2) + " " + s.substr(8, 2) + ":" + s.substr(10, 2) + zone;
}

std::string generalized_time_text(const ASN1_GENERALIZEDTIME* t) { return utc_text(t); }

// The signed parts are [0, a) and [b, b + c). All three stay 0 when the /ByteRange is unusable,
// which read_signature tells by b <= a; sound also requires the hole to be one hex string.
struct Ranges {
  size_t a = 0, b = 0, c = 0;
  bool sound = false;
};

// The signed ranges, and the raw bytes of the hole between them (the /Contents string).
Ranges read_ranges(fz_context* ctx, pdf_obj* v, const ByteSource& source, std::string& hole) {
  Ranges r;
  pdf_obj* br = pdf_dict_get(ctx, v, PDF_NAME(ByteRange));
  if (pdf_array_len(ctx, br) != 4) return r;
  int64_t n[4];
  for (int i = 0; i < 4; ++i) n[i] = pdf_array_get_int(ctx, br, i);
  // With [0 1000 9000 500] the hole is bytes 1000 to 8999, and the file must have at least 9500.
  // The values are read as int, so their 64-bit sum can't overflow.
  if (n[0] != 0 || n[1] <= 0 || n[2] <= n[1] || n[3] < 0 || static_cast<uint64_t>(n[2] + n[3]) > source.size()) return r;
  r.a = static_cast<size_t>(n[1]);
  r.b = static_cast<size_t>(n[2]);
  r.c = static_cast<size_t>(n[3]);
  hole = source.read(r.a, r.b - r.a);
  // The gap must be exactly the /Contents string, else part of the file is unsigned.
  r.sound = hole.size() >= 2 && hole.front() == '<' && hole.back() == '>' &&
            std::all_of(hole.begin() + 1, hole.end() - 1, ::isxdigit);
  return r;
}

std::string hex_to_bytes(std::string_view hex) {
  std::string out;
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return out;
}

std::optional<std::string> token_time(CMS_SignerInfo* si) {
  // The token is an unsigned attribute because it is made over the finished signature. The -3
  // makes the lookup fail unless the attribute occurs once with a single value. Without a readable
  // token the result is nullopt, reported as a null timestamp.
  auto* token = static_cast<ASN1_STRING*>(
      CMS_unsigned_get0_data_by_OBJ(si, OBJ_nid2obj(NID_id_smime_aa_timeStampToken), -3, V_ASN1_SEQUENCE));
  if (!token) return std::nullopt;
  const unsigned char* p = ASN1_STRING_get0_data(token);
  PKCS7* p7 = d2i_PKCS7(nullptr, &p, ASN1_STRING_length(token));
  if (!p7) return std::nullopt;
  TS_TST_INFO* info = PKCS7_to_TS_TST_INFO(p7);
  std::optional<std::string> when;
  if (info) when = generalized_time_text(TS_TST_INFO_get_time(info));
  TS_TST_INFO_free(info);
  PKCS7_free(p7);
  return when;
}

bool chains_to_roots(X509_STORE* roots, X509* signer, STACK_OF(X509)* others) {
  StoreCtxPtr ctx(X509_STORE_CTX_new());
  if (!X509_STORE_CTX_init(ctx.get(), roots, signer, others)) return false;
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
  // Lets a chain end at any certificate in the store, not only at a self-signed one, so adding
  // just the signer's certificate or an intermediate is enough. others only helps to build the
  // chain and makes nothing a root.
  X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_PARTIAL_CHAIN);
  X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_ANY);
  return X509_verify_cert(ctx.get()) == 1;
}

// The changes a certification signature allows (1 none, 2 filling in forms, 3 notes too), or
// 0 for an ordinary signature. A missing or unknown permission counts as 2, as readers take it.
int certification_level(fz_context* ctx, pdf_obj* v) {
  pdf_obj* refs = pdf_dict_get(ctx, v, PDF_NAME(Reference));
  for (int i = 0; i < pdf_array_len(ctx, refs); ++i) {
    pdf_obj* ref = pdf_array_get(ctx, refs, i);
    if (!pdf_name_eq(ctx, pdf_dict_get(ctx, ref, PDF_NAME(TransformMethod)), PDF_NAME(DocMDP))) continue;
    int p = pdf_dict_get_int(ctx, pdf_dict_get(ctx, ref, PDF_NAME(TransformParams)), PDF_NAME(P));
    return p >= 1 && p <= 3 ? p : 2;
  }
  return 0;
}

// Whether changes of this kind, made after the signature, go beyond what its lock allows.
bool breaks_lock(int lock, const std::string& level) {
  if (lock == 0 || level == "NONE" || level == "LTA_UPDATES") return false;
  if (lock == 1) return true;
  return lock == 2 ? level != "FORM_FILLING" : level == "OTHER";
}

struct Checked {
  Record record;
  std::string cert_der;
};

// One signature read from the file, waiting for its digest.
struct Pending {
  SignedField field{};
  Ranges r;
  std::string m;
  int lock = 0;  // the certification's permission level, 0 for none
  CmsPtr cms;
  // si, signer and wanted point into cms, and field.v into the document, so neither owner may go
  // first. Moving a Pending keeps them valid: the owning pointer moves, not the structure behind
  // it.
  CMS_SignerInfo* si = nullptr;
  X509* signer = nullptr;
  const EVP_MD* md = nullptr;
  ASN1_OCTET_STRING* wanted = nullptr;
  std::optional<Record> error;
};

Record error_record(const std::string& field, const std::string& why) {
  return {{"field", field}, {"intact", false}, {"valid", false}, {"trusted", false}, {"error", why}};
}

Pending read_signature(const ByteSource& source, const SignedField& f) {
  Pending p;
  p.field = f;
  std::string hole, stored;
  mu_try([&](fz_context* c) noexcept {
    p.r = read_ranges(c, f.v, source, hole);
    // A file written out again keeps its signatures' ranges, which then point elsewhere:
    // the signature is still read, from its dictionary, to be judged as not intact.
    pdf_obj* contents = pdf_dict_get(c, f.v, PDF_NAME(Contents));
    if (pdf_is_string(c, contents)) stored.assign(pdf_to_str_buf(c, contents), pdf_to_str_len(c, contents));
    const char* t = pdf_to_text_string(c, pdf_dict_get(c, f.v, PDF_NAME(M)));
    p.m = t ? t : "";
    p.lock = certification_level(c, f.v);
  });
  // b > a without sound means that the ranges fit the file but don't surround a hex string, as in
  // a rewritten file. That signature goes on with the stored /Contents; only unusable ranges stop
  // here.
  if (!p.r.sound && p.r.b <= p.r.a) {
    p.error = error_record(f.name, "The signature's byte range is damaged.");
    return p;
  }
  // The hole comes from the file's raw bytes, minus its angle brackets. Zeros that fill up the
  // space after the DER do no harm, as d2i stops at the length the DER states.
  std::string contents = p.r.sound ? hex_to_bytes(std::string_view(hole).substr(1, hole.size() - 2)) : stored;
  const unsigned char* der = reinterpret_cast<const unsigned char*>(contents.data());
  p.cms.reset(d2i_CMS_ContentInfo(nullptr, &der, static_cast<long>(contents.size())));
  STACK_OF(CMS_SignerInfo)* infos = p.cms ? CMS_get0_SignerInfos(p.cms.get()) : nullptr;
  if (!infos || sk_CMS_SignerInfo_num(infos) < 1) {
    p.error = error_record(f.name, "The signature data can't be read.");
    return p;
  }
  p.si = sk_CMS_SignerInfo_value(infos, 0);
  // Matches the signer with a certificate carried in the CMS. It has to come before
  // CMS_SignerInfo_get0_algs, which would otherwise give a null signer, and the signature would
  // count as invalid.
  CMS_set1_signers_certs(p.cms.get(), nullptr, 0);
  X509_ALGOR* dig_alg = nullptr;
  CMS_SignerInfo_get0_algs(p.si, nullptr, &p.signer, &dig_alg, nullptr);
  p.md = dig_alg ? EVP_get_digestbyobj(dig_alg->algorithm) : nullptr;
  // The digest the signer vouched for, among the signed attributes. If it is missing or repeated
  // this is null, and the signature is neither intact nor valid.
  p.wanted = static_cast<ASN1_OCTET_STRING*>(
      CMS_signed_get0_data_by_OBJ(p.si, OBJ_nid2obj(NID_pkcs9_messageDigest), -3, V_ASN1_OCTET_STRING));
  return p;
}

// Before any object is read: MuPDF decrypts strings as it loads them.
void unlock(pdf_document* doc, const std::string& password) {
  if (pdf_needs_password(mu_ctx(), doc)) pdf_authenticate_password(mu_ctx(), doc, password.c_str());
}

// The file as it was when it was signed: its first `length` bytes, read in place.
DocPtr open_prefix(const ByteSource& source, uint64_t length, const std::string& password) {
  try {
    DocPtr opened(mu_call([&](fz_context* ctx) noexcept {
      // An incremental update only appends, so a stream that ends at the old length shows the
      // earlier revision: MuPDF looks for the cross-reference from the end of what it is given.
      fz_stream* stm = source.memory() ? fz_open_memory(ctx, reinterpret_cast<const unsigned char*>(source.memory()), length)
                                       : open_fd_stream(ctx, source.fd(), static_cast<int64_t>(length));
      pdf_document* doc = nullptr;
      fz_try(ctx) doc = pdf_open_document_with_stream(ctx, stm);
      // The document holds its own reference to the stream, so ours is dropped on success and
      // failure alike.
      fz_always(ctx) fz_drop_stream(ctx, stm);
      fz_catch(ctx) fz_rethrow(ctx);
      return doc;
    }));
    unlock(opened.get(), password);
    return opened;
  } catch (const MuError& e) {
    throw FileDataError(e.what());
  }
}

Checked finish_check(const ByteSource& source, pdf_document* doc, Pending& p, const std::string& digest, X509_STORE* roots,
                     const std::string& password) {
  const Ranges& r = p.r;
  bool intact = r.sound && p.wanted && !digest.empty() &&
                digest == std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(p.wanted)),
                                      static_cast<size_t>(ASN1_STRING_length(p.wanted)));
  X509* signer = p.signer;
  // This covers the signed attributes, the expected digest among them, but not the document's
  // bytes, which are compared for intact. An edited file can therefore be valid and still not
  // intact.
  bool valid = signer && p.wanted && CMS_SignerInfo_verify(p.si) == 1;
  CertsPtr certs(CMS_get1_certs(p.cms.get()));
  bool trusted = signer && chains_to_roots(roots, signer, certs.get());
  std::optional<std::string> stamped = token_time(p.si);
  // With b 9000 and c 500, a file of 9500 bytes is whole. At 12000 bytes the first 9500 are opened
  // as the signed revision and compared with the present document. If that fails the level is
  // OTHER, which breaks every lock from 1 to 3.
  bool whole = r.sound && r.b + r.c == source.size();
  std::string level = "NONE";
  if (!whole) {
    try {
      DocPtr then = open_prefix(source, r.b + r.c, password);
      level = changes_since(then.get(), doc);
    } catch (const std::exception&) {
      level = "OTHER";
    }
  }
  std::string fingerprint;
  if (signer) {
    unsigned char sha[SHA256_DIGEST_LENGTH];
    unsigned n = 0;
    X509_digest(signer, EVP_sha256(), sha, &n);
    static const char* HEX = "0123456789abcdef";
    for (unsigned i = 0; i < n; ++i) fingerprint += std::string{HEX[sha[i] >> 4], HEX[sha[i] & 15]};
  }
  // Failed checks above may leave entries in OpenSSL's error queue; a later call would report them
  // as its own.
  ERR_clear_error();
  const std::string& m = p.m;
  Record record = {{"field", p.field.name},
                   {"signer", signer ? subject_text(signer) : "?"},
                   {"name", signer ? common_name(signer) : ""},
                   {"signed_at", m.empty() ? "?" : pdf_time_text(m)},
                   {"timestamp", stamped ? Record(*stamped) : Record()},
                   {"intact", intact},
                   {"valid", valid},
                   {"trusted", trusted},
                   {"modified_after", level},
                   {"covers_whole_doc", whole},
                   {"certification", p.lock != 0},
                   {"lock", p.lock},
                   {"lock_broken", breaks_lock(p.lock, level)},
                   {"summary", std::string(intact ? "digest matches" : "digest mismatch") +
                                   (valid ? ", signature valid" : ", signature invalid") +
                                   (trusted ? ", signer trusted" : ", signer not trusted")},
                   {"fingerprint", fingerprint},
                   {"can_issue", signer && X509_check_ca(signer) != 0}};
  return {record, signer ? to_der(signer, i2d_X509) : std::string()};
}

DocPtr open_whole(const PdfSource& pdf, const ByteSource& source, const std::string& password) {
  if (!std::holds_alternative<std::string>(pdf)) return open_prefix(source, source.size(), password);
  DocPtr doc = open_pdf_bytes(std::get<std::string>(pdf));
  unlock(doc.get(), password);
  return doc;
}

std::unique_ptr<ByteSource> source_of(const PdfSource& pdf) {
  if (const std::string* bytes = std::get_if<std::string>(&pdf)) return std::make_unique<ByteSource>(std::string_view(*bytes));
  return std::make_unique<ByteSource>(std::get<fs::path>(pdf));
}

// Reads each signature, hashes all their ranges in one pass over the file, then judges each.
std::vector<Checked> check_all(const PdfSource& pdf, const std::string& password) {
  // source and doc come before pending so that they outlive it: its fields borrow from doc.
  std::unique_ptr<ByteSource> source = source_of(pdf);
  DocPtr doc = open_whole(pdf, *source, password);
  StorePtr roots = trust_roots();
  std::vector<Pending> pending;
  for (const SignedField& f : signed_fields(doc.get())) {
    try {
      pending.push_back(read_signature(*source, f));
    } catch (const std::exception& e) {
      // A signature that can't be read keeps its place with an error record, and the others are
      // still checked.
      Pending failed;
      failed.field = f;
      failed.error = error_record(f.name, e.what());
      pending.push_back(std::move(failed));
    }
  }
  // A signature with an error gets a null digest type but keeps its entry, so that digests[i]
  // belongs to pending[i].
  std::vector<SignedRange> ranges;
  for (const Pending& p : pending)
    ranges.push_back({p.r.a, p.r.b, p.r.c, p.error ? nullptr : p.md});
  std::vector<std::string> digests = range_digests(*source, ranges);
  std::vector<Checked> out;
  for (size_t i = 0; i < pending.size(); ++i) {
    Pending& p = pending[i];
    if (p.error) {
      out.push_back({*p.error, {}});
      continue;
    }
    try {
      out.push_back(finish_check(*source, doc.get(), p, digests[i], roots.get(), password));
    } catch (const std::exception& e) {
      out.push_back({error_record(p.field.name, e.what()), {}});
    }
  }
  return out;
}

}  // namespace

Record verify_pdf(const PdfSource& pdf, const std::string& password) {
  Record list = Record::array();
  for (Checked& c : check_all(pdf, password)) list.push_back(std::move(c.record));
  return list;
}

// index counts as in verify_pdf's list. The result is empty past its end, for a signature with an
// error, or when no signer certificate was found. Each call runs the whole check again.
std::string signer_certificate(const PdfSource& pdf, size_t index, const std::string& password) {
  std::vector<Checked> all = check_all(pdf, password);
  return index < all.size() ? all[index].cert_der : std::string();
}

// The first test that applies decides, worst first, and a missing intact or valid counts as
// failed. An intact, valid signature without a lock but with FORM_FILLING afterwards gives "warn",
// even with a known signer. An unknown signer alone stays "ok" and only changes the sentence.
Verdict verdict(const Record& result, const std::string& who) {
  if (result.contains("error") && !result["error"].is_null())
    return {"bad", "This signature couldn't be checked - the file may be damaged."};
  if (!result.value("intact", false)) return {"bad", "The document was changed after it was signed - don't trust its contents."};
  if (!result.value("valid", false)) return {"bad", "This signature isn't genuine - don't trust its contents."};
  if (result.value("lock_broken", false))
    return {"bad", "The document was locked by its signature, but it was changed afterwards - the lock is broken."};
  std::string level = result.value("modified_after", std::string("NONE"));
  if (level != "NONE" && level != "LTA_UPDATES")
    return {"warn", "The signature is intact, but someone added changes (such as form entries or notes) afterwards."};
  if (result.value("trusted", false)) return {"ok", "Valid. Signed by " + who + " and not changed since."};
  return {"ok", "Not changed since " + who + " signed it. Your PC doesn't know " + who +
                    " yet - trust them once if you're sure this file really came from them."};
}

std::string describe(const Record& results) {
  if (results.empty()) return "This document has no digital signatures.";
  std::string text;
  for (const Record& r : results) {
    if (!text.empty()) text += "\n\n";
    std::string field = r.value("field", std::string());
    if (r.contains("error") && !r["error"].is_null()) {
      text += "[" + field + "]  could not validate: " + r["error"].get<std::string>();
      continue;
    }
    std::string level = r.value("modified_after", std::string("NONE"));
    std::string judgement;
    // The same order as in verdict, so both name the same problem when several apply.
    if (!r.value("intact", false) || !r.value("valid", false)) {
      judgement = "INVALID - the document was changed after signing";
    } else if (r.value("lock_broken", false)) {
      judgement = "LOCK BROKEN - the document was changed although its signature locks it";
    } else if (level != "NONE" && level != "LTA_UPDATES") {
      std::string words = level;
      // Makes the level readable in the sentence: FORM_FILLING becomes "form filling".
      std::transform(words.begin(), words.end(), words.begin(), [](char c) { return c == '_' ? ' ' : std::tolower(c); });
      judgement = "signature intact, but the document was modified afterwards (" + words + ")";
    } else {
      judgement = r.value("trusted", false) ? "VALID and trusted"
                                            : "VALID - signer certificate not yet trusted (self-signed or unknown issuer)";
    }
    text += "[" + field + "]  " + judgement + "\n   Signed by: " + r.value("signer", std::string("?")) +
            "\n   Date: " + r.value("signed_at", std::string("?"));
    if (r["timestamp"].is_string()) text += "   (timestamped " + r["timestamp"].get<std::string>() + ")";
    if (r.value("certification", false)) text += "\n   Certification signature (document locked by the signer)";
  }
  return text;
}

}  // namespace oz
