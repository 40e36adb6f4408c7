/*
 * Makes self-signed signing certificates, keeps each with its RSA key in a password-protected
 * PKCS#12 file, and opens such files again for signing. Creating an identity writes the .pfx and a
 * bare .cer, then records the .pfx path in the profile, where the later lookup starts. Opening one
 * tries a parallel reader first and leaves to PKCS12_parse what that reader can't settle. The
 * remaining helpers turn certificate fields into text and read or merge the JSON profile.
 */
#include "signing/identity.h"

#include <fcntl.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <ctime>
#include <fstream>
#include <future>
#include <optional>
#include <vector>
#include <system_error>

#include "base/errors.h"
#include "base/files.h"
#include "base/text.h"
#include "shell/files/places.h"

namespace oz {

namespace fs = std::filesystem;

namespace {

// Used for the encryption and for the MAC alike, so that testing a guessed password against the
// MAC is no cheaper than against the key.
constexpr int PKCS12_ROUNDS = 600000;  // the password may be only 6 characters

// The key file must never be readable by others, not even while it is written.
void write_private(const fs::path& target, const std::string& bytes) {
  fs::create_directories(target.parent_path());
  fs::path temp = target.string() + ".tmp";
  // The mode given here counts only when the file is created, and a leftover .tmp would keep its
  // old one, so fchmod sets it again before a byte is written. O_NOFOLLOW makes the open fail if
  // the name is a symbolic link.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "write " + temp.string());
  ::fchmod(fd, 0600);
  size_t done = 0;
  while (done < bytes.size()) {
    // write may take only part of the bytes or be interrupted by a signal, so the loop goes on
    // from what is done.
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Kept aside because close may change errno.
      int e = errno;
      ::close(fd);
      throw std::system_error(e, std::generic_category(), "write " + temp.string());
    }
    done += static_cast<size_t>(n);
  }
  ::fsync(fd);
  ::close(fd);
  // The temporary file lies in the target's own folder, so the rename replaces the target in one
  // step and a failed write leaves the old key file as it was.
  fs::rename(temp, target);
}

void add_entry(X509_NAME* name, int nid, const std::string& value) {
  // A field left blank gets no entry at all, rather than an empty one in the subject.
  if (value.empty()) return;
  X509_NAME_add_entry_by_NID(name, nid, MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(value.c_str()),
                             -1, -1, 0);
}

void add_extension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The certificate stands as both issuer and subject, since it signs itself. The "hash" value is
  // worked out from its public key, so the key must be set before that extension is added.
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) throw SigningError("The certificate could not be made.");
  X509_add_ext(cert, ext, -1);
  // X509_add_ext put a copy into the certificate, so this one is still ours to free.
  X509_EXTENSION_free(ext);
}

// Built as a value, not a config string, so an address can't add names of its own.
void add_email_name(X509* cert, const std::string& email) {
  GENERAL_NAMES* names = sk_GENERAL_NAME_new_null();
  GENERAL_NAME* name = GENERAL_NAME_new();
  ASN1_IA5STRING* text = ASN1_IA5STRING_new();
  ASN1_STRING_set(text, email.data(), static_cast<int>(email.size()));
  // Ownership moves inward: name takes text, and the push hands name to names, so the one free at
  // the end releases all three. The certificate holds its own encoded copy.
  GENERAL_NAME_set0_value(name, GEN_EMAIL, text);
  sk_GENERAL_NAME_push(names, name);
  X509_add1_ext_i2d(cert, NID_subject_alt_name, names, 0, X509V3_ADD_DEFAULT);
  GENERAL_NAMES_free(names);
}

void set_random_serial(X509* cert) {
  BIGNUM* serial = BN_new();
  // 159 bits fit in 20 bytes with the top bit clear, so the number stays positive without an extra
  // leading byte and within the 20 bytes that X.509 allows. Zero isn't a valid serial and is drawn
  // again.
  do BN_rand(serial, 159, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY);
  while (BN_is_zero(serial));
  BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(cert));
  BN_free(serial);
}

X509Ptr make_certificate(const NewCertificate& w, EVP_PKEY* key, const std::string& name) {
  X509Ptr cert(X509_new());
  // Versions count from zero: 2 means X.509 v3, which the extensions below need.
  X509_set_version(cert.get(), 2);
  set_random_serial(cert.get());
  // Starts five minutes back, so that a computer whose clock is a little slow doesn't find the
  // certificate not yet valid.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -5 * 60);
  // Counted from now in years of 365 days: 3 years are 1095 days, with no leap days added.
  X509_time_adj_ex(X509_getm_notAfter(cert.get()), 365 * w.years, 0, nullptr);
  X509_NAME* subject = X509_get_subject_name(cert.get());
  add_entry(subject, NID_commonName, name);
  add_entry(subject, NID_pkcs9_emailAddress, trimmed(w.email));
  add_entry(subject, NID_organizationName, trimmed(w.org));
  // OpenSSL takes only two characters for a country, so the text is cut before it is added: " de "
  // becomes "DE".
  std::string country = trimmed(w.country).substr(0, 2);
  for (char& c : country) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  add_entry(subject, NID_countryName, country);
  X509_set_issuer_name(cert.get(), subject);
  X509_set_pubkey(cert.get(), key);
  add_extension(cert.get(), NID_basic_constraints, "critical,CA:FALSE");
  add_extension(cert.get(), NID_key_usage, "critical,digitalSignature,nonRepudiation");
  add_extension(cert.get(), NID_ext_key_usage, "emailProtection,1.2.840.113583.1.1.5");
  add_extension(cert.get(), NID_subject_key_identifier, "hash");
  if (!trimmed(w.email).empty()) add_email_name(cert.get(), trimmed(w.email));
  // The signature covers all that was set above, so signing has to come last; a later change would
  // make it invalid.
  if (X509_sign(cert.get(), key, EVP_sha256()) <= 0) throw SigningError("The certificate could not be made.");
  return cert;
}

std::string pkcs12_bytes(const std::string& password, const std::string& name, EVP_PKEY* key, X509* cert) {
  // The -1 after the rounds tells PKCS12_create to leave out its MAC; PKCS12_set_mac then adds one
  // with SHA-256 and the same number of rounds.
  P12Ptr p12(PKCS12_create(password.c_str(), name.c_str(), key, cert, nullptr, NID_aes_256_cbc, NID_aes_256_cbc,
                           PKCS12_ROUNDS, -1, 0));
  if (!p12 || !PKCS12_set_mac(p12.get(), password.c_str(), -1, nullptr, 0, PKCS12_ROUNDS, EVP_sha256()))
    throw SigningError("The certificate could not be saved.");
  return to_der(p12.get(), i2d_PKCS12);
}

}  // namespace

fs::path default_pfx() { return config_dir() / "my_certificate.pfx"; }
fs::path default_cer() { return config_dir() / "my_certificate.cer"; }
fs::path profile_file() { return config_dir() / "signer.json"; }
fs::path trusted_dir() { return config_dir() / "trusted"; }

// Name and password are checked before the slow key generation. The key file is written before the
// public .cer, so if the second write fails the .pfx is already in place. Write errors come out as
// std::system_error, not as SigningError.
CertificatePaths create_certificate(const NewCertificate& wanted, const fs::path& pfx, const fs::path& cer) {
  std::string name = trimmed(wanted.name);
  if (name.empty()) throw SigningError("A name is required for the certificate.");
  if (wanted.password.empty()) throw SigningError("Choose a password to protect your private key.");
  PkeyPtr key(EVP_RSA_gen(static_cast<unsigned>(wanted.key_bits)));
  if (!key) throw SigningError("The key could not be made.");
  X509Ptr cert = make_certificate(wanted, key.get(), name);
  write_private(pfx, pkcs12_bytes(wanted.password, name, key.get(), cert.get()));
  fs::create_directories(cer.parent_path());
  write_file_atomic(cer, to_der(cert.get(), i2d_X509));
  return {pfx, cer};
}

namespace {

// What PKCS12_parse finds in a file: its key, and the certificate that key belongs to.
std::optional<Identity> parsed_whole(PKCS12* p12, const std::string& password) {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  if (!PKCS12_parse(p12, password.c_str(), &key, &cert, nullptr)) return std::nullopt;
  // The identity takes over both pointers. The certificate may be null even though the parse
  // succeeded, when none belongs to the key; open_identity tests for that.
  return Identity{PkeyPtr(key), X509Ptr(cert)};
}

// The key and certificates count only when read is true; otherwise they may be incomplete and
// parsed_in_parallel throws them away.
struct Part {
  PkeyPtr key;
  std::vector<X509Ptr> certs;
  bool read = false;
};

// One part of the file: its bags of keys and certificates, decrypted with the password.
// Bags of other kinds, and other kinds of part, are PKCS12_parse's to read (read stays false).
Part parsed_part(PKCS7* safe, const std::string& password) {
  Part part;
  STACK_OF(PKCS12_SAFEBAG)* bags = nullptr;
  if (PKCS7_type_is_data(safe)) bags = PKCS12_unpack_p7data(safe);
  else if (PKCS7_type_is_encrypted(safe)) bags = PKCS12_unpack_p7encdata(safe, password.c_str(), -1);
  // Null for another kind of part and also when the password doesn't decrypt this one.
  if (!bags) return part;
  bool read = true;
  for (int i = 0; read && i < sk_PKCS12_SAFEBAG_num(bags); ++i) {
    const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, i);
    switch (PKCS12_SAFEBAG_get_nid(bag)) {
      case NID_keyBag:
      case NID_pkcs8ShroudedKeyBag: {
        PKCS8_PRIV_KEY_INFO* shrouded = PKCS12_SAFEBAG_get_nid(bag) == NID_keyBag
                                            ? nullptr
                                            : PKCS12_decrypt_skey(bag, password.c_str(), -1);
        // A plain key bag lends its key info, while a shrouded one yields a decrypted copy that
        // must be freed. If decryption fails both are null, and so is the key.
        const PKCS8_PRIV_KEY_INFO* info = shrouded ? shrouded : PKCS12_SAFEBAG_get0_p8inf(bag);
        PkeyPtr key(info ? EVP_PKCS82PKEY(info) : nullptr);
        PKCS8_PRIV_KEY_INFO_free(shrouded);
        // A key that can't be read, or a second one in the same part, ends the loop and leaves the
        // file to PKCS12_parse.
        read = key && !part.key;
        part.key = std::move(key);
        break;
      }
      case NID_certBag:
        // Only X.509 certificates count, as for PKCS12_parse.
        if (PKCS12_SAFEBAG_get_bag_nid(bag) == NID_x509Certificate) {
          X509Ptr cert(PKCS12_SAFEBAG_get1_cert(bag));
          // A null certificate may enter the list, but read is then false and the whole part is
          // discarded.
          read = bool(cert);
          part.certs.push_back(std::move(cert));
        }
        break;
      default:
        read = false;
    }
  }
  sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
  part.read = read;
  return part;
}

// The MAC and each encrypted part derive a key of their own, of many rounds each: side by
// side they take the time of one. The certificate is chosen as PKCS12_parse chooses it; a
// file laid out otherwise (two keys, a part that can't be read alone) is left to it.
struct Parallel {
  bool wrong_password = false;
  std::optional<Identity> identity;
};
Parallel parsed_in_parallel(PKCS12* p12, const std::string& password) {
  STACK_OF(PKCS7)* safes = PKCS12_unpack_authsafes(p12);
  if (!safes) return {};
  std::vector<PKCS7*> list;
  for (int i = 0; i < sk_PKCS7_num(safes); ++i) list.push_back(sk_PKCS7_value(safes, i));
  // The tasks use p12, list and password by reference, so all of them must finish before the parts
  // are freed below.
  auto mac = std::async(std::launch::async, [&] { return PKCS12_verify_mac(p12, password.c_str(), -1) == 1; });
  std::vector<std::future<Part>> later;
  for (size_t i = 1; i < list.size(); ++i)
    later.push_back(std::async(std::launch::async, [&, i] { return parsed_part(list[i], password); }));
  std::vector<Part> parts;
  // The first part is read on this thread while the others run. A file with two parts thus needs
  // two more threads: one for the MAC and one for the second part.
  if (!list.empty()) parts.push_back(parsed_part(list[0], password));
  for (auto& part : later) parts.push_back(part.get());
  bool mac_ok = mac.get();
  sk_PKCS7_pop_free(safes, PKCS7_free);
  // A failed MAC settles it: the caller reports a wrong password at once, without a second slow
  // try through PKCS12_parse.
  if (!mac_ok) return {true, std::nullopt};

  Identity identity;
  for (Part& part : parts) {
    // An empty result without wrong_password sends open_identity on to PKCS12_parse.
    if (!part.read || (part.key && identity.key)) return {};
    if (part.key) identity.key = std::move(part.key);
  }
  // A second pass, because the part with the certificates may come before the part with the key
  // they are tested against.
  for (Part& part : parts)
    for (X509Ptr& cert : part.certs) {
      if (identity.cert || !identity.key) break;
      // A certificate that doesn't match leaves an error in OpenSSL's queue; the mark takes it off
      // again, so it isn't later taken for a real failure.
      ERR_set_mark();
      if (X509_check_private_key(cert.get(), identity.key.get()) == 1) identity.cert = std::move(cert);
      ERR_pop_to_mark();
    }
  return {false, std::move(identity)};
}

}  // namespace

Identity open_identity(const fs::path& pfx, const std::string& password) {
  std::string bytes;
  // A missing file, bytes that aren't PKCS#12 and a wrong password all give the same message.
  try {
    bytes = read_file(pfx);
  } catch (const std::system_error&) {
    throw SigningError("Could not open the certificate - wrong password?");
  }
  // d2i moves the pointer it is given, so it gets one of its own.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
  P12Ptr p12(d2i_PKCS12(nullptr, &p, static_cast<long>(bytes.size())));
  if (!p12) throw SigningError("Could not open the certificate - wrong password?");
  // An empty password or a file without a MAC is read as PKCS12_parse reads it, as a whole.
  std::optional<Identity> identity;
  if (!password.empty() && PKCS12_mac_present(p12.get())) {
    Parallel read = parsed_in_parallel(p12.get(), password);
    if (read.wrong_password) throw SigningError("Could not open the certificate - wrong password?");
    identity = std::move(read.identity);
  }
  if (!identity) identity = parsed_whole(p12.get(), password);
  if (!identity) throw SigningError("Could not open the certificate - wrong password?");
  if (!identity->cert) throw SigningError("The .pfx contains no certificate.");
  return std::move(*identity);
}

Record certificate_info(const fs::path& pfx, const std::string& password) {
  return certificate_info(open_identity(pfx, password));
}

Record certificate_info(const Identity& identity) {
  X509* cert = identity.cert.get();
  std::string rfc4514;
  {
    BioPtr bio(BIO_new(BIO_s_mem()));
    // RFC 2253 order puts the last entry first. With the ESC_MSB flag taken out, "é" stays
    // readable instead of becoming \C3\A9.
    X509_NAME_print_ex(bio.get(), X509_get_subject_name(cert), 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
    char* data = nullptr;
    long n = BIO_get_mem_data(bio.get(), &data);
    // The BIO owns these bytes and they don't end in a zero, so they are copied by length before
    // it goes.
    rfc4514.assign(data, static_cast<size_t>(n));
  }
  std::string name = common_name(cert);
  return {{"subject", rfc4514},
          {"name", name.empty() ? rfc4514 : name},
          {"valid_from", utc_text(X509_get0_notBefore(cert))},
          {"valid_to", utc_text(X509_get0_notAfter(cert))},
          {"expired", cert_expired(cert)},
          {"self_signed", X509_NAME_cmp(X509_get_subject_name(cert), X509_get_issuer_name(cert)) == 0}};
}

// Takes DER first, then PEM, and answers null for a file that can't be read or is neither.
// trust_file counts on the null to pass over such a file.
X509Ptr read_certificate(const fs::path& file) {
  std::string bytes;
  try {
    bytes = read_file(file);
  } catch (const std::system_error&) {
    return nullptr;
  }
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
  X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(bytes.size())));
  if (cert) return cert;
  BioPtr bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
  return X509Ptr(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

std::string name_entry(X509* cert, int nid) {
  X509_NAME* name = X509_get_subject_name(cert);
  // Starting from -1 finds the first entry of that kind; later ones of the same kind are ignored.
  int at = X509_NAME_get_index_by_NID(name, nid, -1);
  if (at < 0) return {};
  unsigned char* utf8 = nullptr;
  int n = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, at)));
  if (n < 0) return {};
  std::string text(reinterpret_cast<char*>(utf8), static_cast<size_t>(n));
  OPENSSL_free(utf8);
  return text;
}

std::string common_name(X509* cert) { return name_entry(cert, NID_commonName); }

std::string subject_text(X509* cert) {
  X509_NAME* name = X509_get_subject_name(cert);
  std::string text;
  for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
    X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
    int nid = OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry));
    const char* label = nid == NID_commonName            ? "Common Name"
                        : nid == NID_pkcs9_emailAddress  ? "Email Address"
                        : nid == NID_organizationName    ? "Organization Name"
                        : nid == NID_countryName         ? "Country Name"
                        : nid != NID_undef               ? OBJ_nid2ln(nid)
                                                         : "Attribute";
    unsigned char* utf8 = nullptr;
    int n = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(entry));
    // An entry that can't be turned into UTF-8 is left out. The separator depends on the text so
    // far, not on i, so a skipped first entry leaves no leading comma: "Common Name: Ann Lee,
    // Country Name: DE".
    if (n < 0) continue;
    if (!text.empty()) text += ", ";
    text += std::string(label) + ": " + std::string(reinterpret_cast<char*>(utf8), static_cast<size_t>(n));
    OPENSSL_free(utf8);
  }
  return text;
}

std::string utc_text(const ASN1_TIME* when) {
  std::tm tm{};
  // Null is tested first because ASN1_TIME_to_tm reads it as the current time. hook_results looks
  // for this "?".
  if (!when || !ASN1_TIME_to_tm(when, &tm)) return "?";
  char out[32];
  std::strftime(out, sizeof out, "%Y-%m-%d %H:%M+00:00", &tm);
  return out;
}

std::string month_year(const ASN1_TIME* when) {
  static const char* MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm tm{};
  if (!when || !ASN1_TIME_to_tm(when, &tm)) return "";
  // tm_mon counts from 0 and tm_year from 1900, so 2 and 124 give "Mar 2024".
  return std::string(MONTHS[tm.tm_mon]) + " " + std::to_string(tm.tm_year + 1900);
}

// Looks only at the end date; a certificate that isn't valid yet doesn't count as expired.
bool cert_expired(X509* cert) { return X509_cmp_current_time(X509_get0_notAfter(cert)) < 0; }

// The first letters of the first and last words, with dots taken as spaces: "J.R. Smith" gives
// "JS". Words that start with a digit or a sign don't count, and with fewer than two words left
// the first two characters of the name are used, so "Ann 3rd" gives "AN".
std::string initials(const std::string& name) {
  std::string spaced = name;
  for (char& c : spaced)
    if (c == '.') c = ' ';
  std::vector<std::string> words;
  size_t at = 0;
  while ((at = spaced.find_first_not_of(" \t", at)) != std::string::npos) {
    size_t end = spaced.find_first_of(" \t", at);
    std::string word = spaced.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (std::isalpha(static_cast<unsigned char>(word[0])) || static_cast<unsigned char>(word[0]) >= 0x80)
      words.push_back(word);
    // After the last word this is npos, from which the next search finds nothing, and the loop
    // ends.
    at = end;
  }
  auto first_char = [](const std::string& s) {  // one UTF-8 character
    // Bytes of the form 10xxxxxx continue a character: "É" is C3 A9, so n goes on to 2 and the
    // letter isn't cut in half.
    size_t n = 1;
    while (n < s.size() && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) ++n;
    return s.substr(0, n);
  };
  std::string out;
  if (words.size() >= 2) {
    out = first_char(words.front()) + first_char(words.back());
  } else {
    std::string rest = name;
    for (int i = 0; i < 2 && !rest.empty(); ++i) {
      std::string c = first_char(rest);
      out += c;
      rest = rest.substr(c.size());
    }
  }
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out.empty() ? "?" : out;
}

// A missing file, broken JSON or JSON that isn't an object all read as an empty profile, so
// callers can look up keys without a check.
Record load_profile() {
  try {
    Record profile = Record::parse(read_file(profile_file()));
    return profile.is_object() ? profile : Record::object();
  } catch (const std::exception&) {
    return Record::object();
  }
}

void save_profile(const Record& values) {
  ensure_config_dir();
  Record profile = load_profile();
  // Merges into what is stored: a null leaves the old value, while an empty string replaces it.
  for (auto& [key, value] : values.items())
    if (!value.is_null()) profile[key] = value;
  write_file_atomic(profile_file(), profile.dump(1));
}

std::optional<fs::path> identity_file() {
  std::error_code ec;
  // Read as a Record, not as a string, so that a value of another type falls through to the
  // default file instead of throwing.
  Record pfx = load_profile().value("pfx", Record());
  if (pfx.is_string() && !pfx.get<std::string>().empty() && fs::is_regular_file(pfx.get<std::string>(), ec))
    return fs::path(pfx.get<std::string>());
  if (fs::is_regular_file(default_pfx(), ec)) return default_pfx();
  return std::nullopt;
}

CertificatePaths create_identity(const NewCertificate& wanted) {
  // Comes first, so that if it throws the profile still points at the earlier identity.
  CertificatePaths made = create_certificate(wanted);
  save_profile({{"name", wanted.name},
                {"email", wanted.email},
                {"org", trimmed(wanted.org)},
                {"country", trimmed(wanted.country)},
                {"pfx", made.pfx.string()}});
  return made;
}

}  // namespace oz
