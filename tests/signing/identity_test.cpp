// The identity's certificate read back with OpenSSL, its page calls, and signing the open
// document through the bridge.
#include <gtest/gtest.h>

#include <openssl/x509v3.h>

#include "base/errors.h"
#include "base/files.h"
#include "app/compose.h"
#include "shell/bridge/bridge.h"
#include "shell/startup/settings.h"
#include "signing/identity.h"
#include "signing/verify_pdf.h"
#include "tests/signing/sign_fixtures.h"
#include "tests/support/fake_tsa.h"
#include "tests/support/pdf_fixtures.h"
#include "tests/support/temp_dir.h"

#include <sstream>

namespace oz::test {
namespace {

namespace fs = std::filesystem;

// Makes a certificate and reads it back with OpenSSL's library and its command line tool, so a
// mistake shared by our own writer and reader would still show.
TEST(Certificate, ProfileReadBackWithOpenssl) {
  TempDir dir("cert");
  // The spaces around the name and the small letters of the country are deliberate: the subject
  // below must read "Ann Lee" and "GB".
  NewCertificate w{"  Ann Lee ", "ann@example.org", "Acme", "gb ", "secret1", 5, 2048};
  create_certificate(w, dir / "a.pfx", dir / "a.cer");
  X509Ptr cert = read_certificate(dir / "a.cer");
  ASSERT_TRUE(cert);
  EXPECT_EQ(subject_text(cert.get()),
            "Common Name: Ann Lee, Email Address: ann@example.org, Organization Name: Acme, Country Name: GB");
  // Subject and issuer are the same name, as they must be in a self-signed certificate.
  EXPECT_EQ(X509_NAME_cmp(X509_get_subject_name(cert.get()), X509_get_issuer_name(cert.get())), 0);
  int days = 0, secs = 0;
  ASN1_TIME_diff(&days, &secs, X509_get0_notBefore(cert.get()), X509_get0_notAfter(cert.get()));
  // Five years are counted as 5 * 365 = 1825 days, with no leap days added.
  EXPECT_EQ(days, 1825);
  Ran text = run("openssl x509 -noout -text -inform DER -in " + quoted(dir / "a.cer"));
  for (const char* want : {"X509v3 Basic Constraints: critical", "CA:FALSE", "X509v3 Key Usage: critical",
                           "Digital Signature, Non Repudiation", "E-mail Protection, 1.2.840.113583.1.1.5",
                           "email:ann@example.org", "sha256WithRSAEncryption"})
    EXPECT_NE(text.output.find(want), std::string::npos) << want << "\n" << text.output;
  // The key file may be read and written by its owner and by nobody else.
  Ran mode = run("stat -c %a " + quoted(dir / "a.pfx"));
  EXPECT_EQ(mode.output, "600\n");

  Record info = certificate_info(dir / "a.pfx", "secret1");
  EXPECT_EQ(info["name"], "Ann Lee");
  EXPECT_TRUE(info["self_signed"]);
  EXPECT_FALSE(info["expired"]);
  // The inner catch checks the message and throws again, so that EXPECT_THROW still sees the
  // exception and its type.
  EXPECT_THROW(
      try { certificate_info(dir / "a.pfx", "wrong1"); } catch (const SigningError& e) {
        EXPECT_STREQ(e.what(), "Could not open the certificate - wrong password?");
        throw;
      },
      SigningError);
  // NSS reads the key file too.
  EXPECT_EQ(run("pk12util -l " + quoted(dir / "a.pfx") + " -W secret1").status, 0);

  // With no address given, the certificate must leave out the Subject Alternative Name extension
  // instead of carrying an empty one.
  NewCertificate no_mail{"Bo", "", "", "", "secret1", 5, 2048};
  create_certificate(no_mail, dir / "b.pfx", dir / "b.cer");
  EXPECT_EQ(run("openssl x509 -noout -text -inform DER -in " + quoted(dir / "b.cer")).output.find("Alternative"),
            std::string::npos);
}

// Files made elsewhere: the key's own certificate among others, in parts laid out as
// OpenSSL's tool lays them out.
TEST(Certificate, ForeignKeyFilesOpenWithTheKeysOwnCertificate) {
  TempDir dir("foreign");
  // Both certificates are self-signed and unrelated, and each has its own key. The files below
  // hold the key of "Leaf Signer" with both certificates, so the right one has to be found by its
  // key.
  for (const char* cn : {"Leaf Signer", "Other Issuer"})
    run("openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj '/CN=" + std::string(cn) + "' -keyout " +
        quoted(dir / (std::string(cn) + ".key")) + " -out " + quoted(dir / (std::string(cn) + ".pem")));
  struct Case {
    const char* label;
    const char* options;
  };
  const Case cases[] = {
      {"with a MAC and another certificate", ""},
      {"with its certificates unencrypted", " -certpbe NONE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::path pfx = dir / "foreign.p12";
    Ran made = run("openssl pkcs12 -export -passout pass:their-secret -inkey " + quoted(dir / "Leaf Signer.key") +
                   " -in " + quoted(dir / "Leaf Signer.pem") + " -certfile " + quoted(dir / "Other Issuer.pem") +
                   c.options + " -out " + quoted(pfx));
    ASSERT_EQ(made.status, 0) << made.output;
    Identity identity = open_identity(pfx, "their-secret");
    ASSERT_TRUE(identity.key && identity.cert);
    EXPECT_EQ(common_name(identity.cert.get()), "Leaf Signer");
    // Comparing the name alone would not prove the pairing; this checks that the certificate's
    // public key belongs to the private key.
    EXPECT_EQ(X509_check_private_key(identity.cert.get(), identity.key.get()), 1);
    if (std::string(c.options).empty()) {
      EXPECT_THROW(open_identity(pfx, "not-theirs"), SigningError);
    }
  }
}

// Several words give the first letters of the first and last, so "Ann Marie Lee" is AL. A single
// word gives its first two letters, "madonna" becoming MA, and an empty name gives a question
// mark.
TEST(Certificate, Initials) {
  for (auto [name, want] : std::vector<std::pair<std::string, std::string>>{
           {"madonna", "MA"}, {"Ann Marie Lee", "AL"}, {"J.R. Smith", "JS"}, {"", "?"}, {"Ann Lee", "AL"}})
    EXPECT_EQ(initials(name), want) << name;
}

// Drives the page's calls on a bridge with no window. Each test gets a new bridge and folder, and
// the calls within a test build on each other: a file opened by "open_file" is the one later calls
// sign, check or change.
class SignCalls : public ::testing::Test {
 protected:
  SignCalls() : bridge(make_bridge()) {}
  Record call(const std::string& name, Record args = Record::array()) { return bridge->tab_call(nullptr, name, args); }
  // Ann Lee's identity as "identity_create" leaves it, with the test identity's quick key file
  // (IdentitySetUpAndExport makes one through the call).
  static void use_test_identity() {
    // This key file opens with test_password(), so the signing calls that follow must give that
    // and not the "secret1" of the other identities.
    make_test_identity("Ann Lee");
    save_profile({{"name", "Ann Lee"}, {"email", "ann@example.org"}, {"org", ""}, {"country", ""}, {"pfx", default_pfx().string()}});
  }
  // Declared before the bridge because members are destroyed in reverse: the bridge goes first,
  // while the folder holding its open documents still exists.
  TempDir dir{"calls"};
  std::unique_ptr<Bridge> bridge;
};

TEST_F(SignCalls, IdentitySetUpAndExport) {
  // The order matters: the refusals are checked while no identity exists, and the two failed
  // attempts must not leave one behind, or the export after them would succeed.
  EXPECT_FALSE(call("identity_get")["exists"]);
  EXPECT_EQ(call("identity_create", {"", "secret1"})["error"],
            "Type your name as you'd like it to appear on signatures.");
  // "short" has five characters, one fewer than the least allowed.
  EXPECT_EQ(call("identity_create", {"Ann", "short"})["error"],
            "Choose a password of at least 6 characters - you'll type it each time you sign.");
  EXPECT_EQ(call("identity_export")["error"], "Set up your signing identity first.");
  Record made = call("identity_create", {" Ann Lee ", "secret1", "ann@example.org"});
  EXPECT_EQ(made["status"], "Signing identity set up for Ann Lee.");
  EXPECT_TRUE(made["exists"]);
  EXPECT_EQ(made["initials"], "AL");
  EXPECT_EQ(made["reason"], "I approve this document");
  EXPECT_EQ(made["email"], "ann@example.org");
  EXPECT_FALSE(made["expired"]);
  // The certificate is saved under the .cer ending whatever ending was asked for, so "mine.crt"
  // becomes "mine.cer", and the reply names the file really written.
  Record exported = call("identity_export", {(dir / "mine.crt").string()});
  EXPECT_EQ(exported["saved"], (dir / "mine.cer").string());
  EXPECT_EQ(read_file(dir / "mine.cer"), read_file(default_cer()));
  EXPECT_EQ(call("identity_export", {(dir / "gone" / "mine.cer").string()})["error"],
            "That folder doesn't exist - choose another.");
  // With no path and no window to ask in, the reply names the certificate already kept in the data
  // folder.
  EXPECT_EQ(call("identity_export")["saved"], default_cer().string());  // no window
}

// An identity whose certificate ran out yesterday, kept where the data folder keeps it.
void write_expired_identity(const std::string& password) {
  // Built by hand with OpenSSL, because "identity_create" takes no dates and so can't be asked for
  // a certificate already past its end.
  PkeyPtr key(EVP_RSA_gen(2048));
  X509Ptr cert(X509_new());
  // Versions are counted from zero in the file, so 2 means X.509 version 3.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 7);
  // Valid from three days ago until one day ago: 86400 is the seconds in a day, and the offsets
  // are taken from the present time.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3 * 86400);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), -86400);
  // This points into the certificate, which still owns it, so adding the entry changes the subject
  // in place and nothing is freed here.
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("Old Lee"), -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);
  X509_set_pubkey(cert.get(), key.get());
  // The signature covers the fields set above, so it has to come after them; a later change would
  // make it invalid.
  X509_sign(cert.get(), key.get(), EVP_sha256());
  // The zeros leave the ciphers, iteration counts and key type at OpenSSL's defaults.
  P12Ptr p12(PKCS12_create(password.c_str(), "Old Lee", key.get(), cert.get(), nullptr, 0, 0, 0, 0, 0));
  fs::create_directories(default_pfx().parent_path());
  write_bytes(default_pfx(), to_der(p12.get(), i2d_PKCS12));
  write_bytes(default_cer(), to_der(cert.get(), i2d_X509));
}

TEST_F(SignCalls, AnExpiredIdentityIsShownAsSuchAndSignsNothing) {
  write_expired_identity("secret1");
  Record identity = call("identity_get");
  EXPECT_TRUE(identity["exists"]);
  EXPECT_TRUE(identity["expired"]);
  EXPECT_EQ(identity["name"], "Old Lee");
  // The expected text is worked out from the stored certificate, as the date moves with the day
  // the test runs.
  EXPECT_EQ(identity["expires"], month_year(X509_get0_notAfter(read_certificate(default_cer()).get())));
  fs::path lease = dir / "Lease.pdf";
  fs::copy_file(ghostscript_pdf(dir.path()), lease);
  ASSERT_FALSE(call("open_file", {lease.string()}).contains("error"));
  // The password is the right one, so the refusal can come from nothing but the expiry.
  EXPECT_EQ(call("sign_document", {{{"password", "secret1"}, {"timestamp", false}}})["error"],
            "Your signing identity has expired. Set up a new one (it takes a few seconds).");
  EXPECT_FALSE(fs::exists(dir / "Lease_signed.pdf"));
}

TEST_F(SignCalls, SignsBesideTheDocumentAndChecksIt) {
  use_test_identity();
  // The "_edited" ending is replaced, not added to: the signed copy is "Lease_signed.pdf" and not
  // "Lease_edited_signed.pdf".
  fs::path lease = dir / "Lease_edited.pdf";
  fs::copy_file(ghostscript_pdf(dir.path()), lease);
  ASSERT_FALSE(call("open_file", {lease.string()}).contains("error"));
  EXPECT_EQ(call("sign_document", {{{"password", "nope12"}}})["error"],
            "That password doesn't match your signing identity. Check Caps Lock and try again.");
  Record opts = {{"password", test_password()}, {"timestamp", false}, {"reason", "Agreed"}, {"rect", {100, 600, 300, 680}}};
  Record signed1 = call("sign_document", {opts});
  ASSERT_FALSE(signed1.contains("error")) << signed1.dump();
  EXPECT_EQ(signed1["name"], "Lease_signed.pdf");
  EXPECT_EQ(signed1["status"], "Signed and saved as Lease_signed.pdf.");
  // Signing again must not overwrite the first signed copy, so the second gets a number.
  EXPECT_EQ(call("sign_document", {opts})["name"], "Lease_signed (2).pdf");
  EXPECT_EQ(load_profile()["reason"], "Agreed");
  // The box covers the place drawn (display points from the top left).
  Record results = verify_pdf(fs::path(signed1["signed"].get<std::string>()));
  ASSERT_EQ(results.size(), 1u);
  EXPECT_TRUE(results[0]["intact"] && results[0]["valid"] && results[0]["trusted"]);
  // Reads the raw bytes and takes the last /Rect in the file, which is the signature's box because
  // signing appends its objects at the end.
  Ran rect = run("python3 -c \"import re,sys;d=open(sys.argv[1],'rb').read();print(re.findall(rb'/Rect\\s*\\[([^\\]]*)\\]',d)[-1].decode())\" " +
                 test::quoted(fs::path(signed1["signed"].get<std::string>())));
  // PDF counts heights from the bottom of the page, here 842 points high: the drawn 680 becomes
  // 842 - 680 = 162 and 600 becomes 842 - 600 = 242. Left and right stay at 100 and 300.
  EXPECT_EQ(rect.output, "100 162 300 242\n");

  // The signed copy's report and trust.
  ASSERT_FALSE(call("open_file", {signed1["signed"]}).contains("error"));
  Record report = call("verify_report");
  ASSERT_EQ(report["signatures"].size(), 1u) << report.dump();
  EXPECT_EQ(report["signatures"][0]["sentence"], "Valid. Signed by Ann Lee and not changed since.");
  // Ann Lee's own certificate is trusted already, so there is no trust to offer.
  EXPECT_FALSE(report["signatures"][0]["can_trust"]);
  Record status = call("signature_status");
  EXPECT_EQ(status["signatures"][0]["signer"], "Ann Lee");
  EXPECT_TRUE(status["signatures"][0]["ok"]);
  // The open document is now the signed copy, which is what makes locking impossible.
  EXPECT_EQ(call("sign_document", {{{"password", test_password()}, {"timestamp", false}, {"lock", true}}})["error"],
            "A document that is already signed can't be locked - sign it without locking.");
}

// A service that answers with a stamp we can't take is not blamed on the connection.
TEST_F(SignCalls, TheStatusTellsAnUnreachableServiceFromARefusedStamp) {
  use_test_identity();
  fs::path lease = dir / "Lease.pdf";
  fs::copy_file(ghostscript_pdf(dir.path()), lease);
  ASSERT_FALSE(call("open_file", {lease.string()}).contains("error"));
  FakeTsa forged(dir / "tsa", TsaMode::forged);
  for (auto [url, tail] : std::vector<std::pair<std::string, std::string>>{
           {refused_url(), " (No internet timestamp - the PC's clock was used.)"},
           {forged.url(), " (The timestamp server's answer didn't check out - the PC's clock was used.)"}}) {
    // Replaces the whole list, so no other service can be tried and supply a stamp after this one
    // fails.
    update_settings([&](Record& s) { s["tsa_urls"] = Record::array({url}); });
    // "timestamp" is left out, which asks for a stamp; the tests that want none pass false.
    // Signing must succeed even when the stamp can't be had.
    Record signed1 = call("sign_document", {{{"password", test_password()}}});
    ASSERT_FALSE(signed1.contains("error")) << signed1.dump();
    EXPECT_FALSE(signed1["timestamped"]);
    // The name comes from the reply, since the second round signs the same document and can't
    // reuse the first round's file name.
    EXPECT_EQ(signed1["status"], "Signed and saved as " + signed1["name"].get<std::string>() + "." + tail);
  }
}

TEST_F(SignCalls, TrustingAForeignSigner) {
  // The backslash keeps the comma inside the name, where it would otherwise end the field; the
  // signer then reads "Smith, John".
  fs::path foreign = foreign_signed(ghostscript_pdf(dir.path()), dir / "foreign.pdf", "Smith\\, John");
  ASSERT_FALSE(call("open_file", {foreign.string()}).contains("error"));
  Record before = call("verify_report")["signatures"][0];
  EXPECT_EQ(before["signer"], "Smith, John");
  EXPECT_TRUE(before["can_trust"]);
  // A signature is named by its position and its fingerprint. A fingerprint that doesn't match
  // position 0, or a position past the end, is refused, so trust can't go to a signer other than
  // the one shown.
  EXPECT_EQ(call("trust_signer", {0, "00ff"})["error"], "That signature isn't in the file any more.");
  EXPECT_EQ(call("trust_signer", {3})["error"], "That signature isn't in the file any more.");
  Record after = call("trust_signer", {0, before["fingerprint"]});
  EXPECT_EQ(after["status"], "Smith, John is now trusted on this PC.");
  EXPECT_EQ(after["signatures"][0]["sentence"], "Valid. Signed by Smith, John and not changed since.");
  // The comma is dropped from the file name, though it stays in the name shown.
  EXPECT_TRUE(fs::exists(trusted_dir() / "Smith John.cer"));

  // A file in the trusted folder that is no certificate is passed over; another key of the
  // same name goes beside the first, not over it.
  write_bytes(trusted_dir() / "notes.cer", "not a certificate");
  // The second file goes in its own folder so as not to overwrite the first "foreign.pdf", which
  // is opened again at the end.
  fs::create_directories(dir / "other");
  fs::path other = foreign_signed(ghostscript_pdf(dir / "other"), dir / "other" / "foreign.pdf", "Smith\\, John");
  ASSERT_FALSE(call("open_file", {other.string()}).contains("error"));
  Record stranger = call("verify_report")["signatures"][0];
  EXPECT_NE(stranger["fingerprint"], before["fingerprint"]);
  // Searching backwards from position 0 can match at the start alone, so this tests how the
  // sentence begins. The same name with another key is not enough to be trusted.
  EXPECT_EQ(stranger["sentence"].get<std::string>().rfind("Not changed since Smith, John signed it.", 0), 0u) << stranger.dump();
  call("trust_signer", {0, stranger["fingerprint"]});
  EXPECT_TRUE(fs::exists(trusted_dir() / "Smith John (2).cer"));
  EXPECT_NE(read_file(trusted_dir() / "Smith John.cer"), read_file(trusted_dir() / "Smith John (2).cer"));
  // The first signer must still be trusted after the second was added and with the unreadable file
  // lying beside both.
  ASSERT_FALSE(call("open_file", {foreign.string()}).contains("error"));
  EXPECT_EQ(call("verify_report")["signatures"][0]["sentence"], "Valid. Signed by Smith, John and not changed since.");
}

}  // namespace
}  // namespace oz::test

namespace oz::test {
namespace {

// Dark pixels of a greyscale PGM page picture inside a box (pixels at 72 dpi = points).
int dark_in(const std::string& pgm, int x0, int y0, int x1, int y1) {
  std::istringstream in(pgm);
  std::string magic;
  // The zeros matter for an empty picture: the loops below then have nothing to visit and the
  // count is 0.
  int w = 0, h = 0, max = 0;
  in >> magic >> w >> h >> max;
  // One whitespace byte ends the header. Just that one is skipped, because the pixels after it may
  // hold bytes that look like whitespace themselves.
  in.get();
  std::string pixels((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int dark = 0;
  // The box is cut to the picture, so one that reaches over the edge doesn't read outside the
  // pixels.
  for (int y = std::max(0, y0); y < std::min(h, y1); ++y)
    for (int x = std::max(0, x0); x < std::min(w, x1); ++x)
      if (static_cast<unsigned char>(pixels[static_cast<size_t>(y * w + x)]) < 128) ++dark;
  return dark;
}

// The 600 by 800 page is turned by 90 degrees and so shown 800 wide and 600 high. The box reaches
// x = 740, which exists on the page as shown but not on the unturned one.
TEST_F(SignCalls, ABoxOnATurnedPageLandsWhereItWasDrawn) {
  use_test_identity();
  fs::path turned = dir / "turned.pdf";
  write_bytes(turned, rotated_pdf(90, 600, 800));
  ASSERT_FALSE(call("open_file", {turned.string()}).contains("error"));
  Record signed1 = call("sign_document", {{{"password", test_password()}, {"timestamp", false}, {"rect", {500, 100, 740, 180}}}});
  ASSERT_FALSE(signed1.contains("error")) << signed1.dump();
  // At 72 dpi a pixel is a point, so the box's own numbers can be used on the picture. With
  // -singlefile the tool adds ".pgm" and no page number to the name.
  auto picture = [&](const fs::path& pdf) {
    fs::path out = dir / pdf.stem();
    run("pdftoppm -r 72 -gray -singlefile " + test::quoted(pdf) + " " + test::quoted(out));
    return read_file(out.string() + ".pgm");
  };
  std::string before = picture(turned), after = picture(fs::path(signed1["signed"].get<std::string>()));
  // Subtracting the picture from before signing leaves the ink the signature added, whatever the
  // page already held.
  auto added = [&](int x0, int y0, int x1, int y1) { return dark_in(after, x0, y0, x1, y1) - dark_in(before, x0, y0, x1, y1); };
  // The counted area is 2 points wider on each side than the box, to take in the border's full
  // stroke. The places below and to the left must gain nothing.
  EXPECT_GT(added(498, 98, 742, 182), 200);  // the border and the text, as shown
  EXPECT_EQ(added(500, 200, 740, 400), 0);
  EXPECT_EQ(added(100, 100, 340, 180), 0);
}

}  // namespace
}  // namespace oz::test

namespace oz::test {
namespace {

TEST_F(SignCalls, AProtectedTabIsSignedAsShownKeepsItsPasswordAndShowsItsSigningTime) {
  use_test_identity();
  fs::path locked = dir / "locked.pdf";
  write_bytes(locked, protected_pdf("user1", 3));
  ASSERT_TRUE(call("open_file", {locked.string()})["needs_password"]);
  ASSERT_FALSE(call("unlock", {"user1"}).contains("error"));
  // The page is deleted in the open tab and not saved, so the signed copy can have two pages only
  // if it is made from what the tab shows and not from the file on disk.
  ASSERT_FALSE(call("page_op", {"delete", 0}).contains("error"));
  Record signed1 = call("sign_document", {{{"password", test_password()}, {"timestamp", false}}});
  ASSERT_FALSE(signed1.contains("error")) << signed1.dump();
  fs::path out = signed1["signed"].get<std::string>();
  EXPECT_EQ(run("qpdf --show-npages --password=user1 " + test::quoted(out)).output, "2\n");  // as shown: one page deleted
  EXPECT_NE(run("qpdf --show-encryption --password=user1 " + test::quoted(out)).output.find("AESv3"), std::string::npos);
  // Online and certificate checks are switched off, so the verdict is about the signature and the
  // bytes it covers, and doesn't depend on who is trusted here.
  std::string sig = run("pdfsig -no-ocsp -nocert -upw user1 " + test::quoted(out)).output;
  EXPECT_NE(sig.find("Signature is Valid"), std::string::npos) << sig;

  // The signed copy, unlocked: its signing time is read with the document's password.
  ASSERT_TRUE(call("open_file", {out.string()})["needs_password"]);
  ASSERT_FALSE(call("unlock", {"user1"}).contains("error"));
  Record report = call("verify_report");
  ASSERT_EQ(report["signatures"].size(), 1u) << report.dump();
  EXPECT_TRUE(report["signatures"][0]["when"].is_string()) << report.dump();
  EXPECT_EQ(report["signatures"][0]["level"], "ok");
  Record status = call("signature_status");
  ASSERT_EQ(status["signatures"].size(), 1u) << status.dump();
  // Both calls must give the same time, as they describe the same signature.
  EXPECT_EQ(status["signatures"][0]["when"], report["signatures"][0]["when"]);
}

// A file anyone may open, restricted by an owner password: signed as shown, it keeps them.
TEST_F(SignCalls, ARestrictedTabIsSignedKeepingItsOwnerPassword) {
  use_test_identity();
  fs::path plain = dir / "plain.pdf";
  write_bytes(plain, plain_pdf(3));
  fs::path restricted = dir / "restricted.pdf";
  // qpdf takes the user's password first and the owner's second. Nothing is asked on opening, but
  // changes are forbidden without the owner's password.
  ASSERT_EQ(run("qpdf --encrypt '' boss-only 256 --modify=none -- " + test::quoted(plain) + " " + test::quoted(restricted)).status, 0);
  ASSERT_FALSE(call("open_file", {restricted.string()}).contains("needs_password"));
  ASSERT_FALSE(call("page_op", {"delete", 0}).contains("error"));
  Record signed1 = call("sign_document", {{{"password", test_password()}, {"timestamp", false}}});
  ASSERT_FALSE(signed1.contains("error")) << signed1.dump();
  fs::path out = signed1["signed"].get<std::string>();
  EXPECT_EQ(run("qpdf --show-npages " + test::quoted(out)).output, "2\n");
  std::string shown = run("qpdf --show-encryption --password=boss-only " + test::quoted(out)).output;
  // Opening with the old owner password must still count as the owner, and the ban on changes must
  // still be there; a copy saved anew without them would fail one of these.
  EXPECT_NE(shown.find("Supplied password is owner password"), std::string::npos) << shown;
  EXPECT_NE(shown.find("modify other: not allowed"), std::string::npos) << shown;
  std::string sig = run("pdfsig -no-ocsp -nocert " + test::quoted(out)).output;
  EXPECT_NE(sig.find("Signature is Valid"), std::string::npos) << sig;
}

}  // namespace
}  // namespace oz::test

namespace oz::test {
namespace {

int ink_in(const GreyPicture& picture, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y) n += picture.dark_in_row(y, x0, x1);
  return n;
}

// On a turned page the box reads upright as shown: its lines run across its top from the
// left, not down a strip at one side nor upside down.
TEST_F(SignCalls, ABoxOnATurnedPageReadsUpright) {
  use_test_identity();
  // Sets up the handwriting that "with_image" puts behind the text below.
  ASSERT_FALSE(call("signature_set", {{{"type", "typed"}, {"name", "Ann Lee"}, {"font", "DancingScript-Regular"}}})
                   .contains("error"));
  for (int turn : {0, 90, 180, 270}) {
    SCOPED_TRACE("turned " + std::to_string(turn));
    fs::path page = dir / ("turn" + std::to_string(turn) + ".pdf");
    write_bytes(page, blank_pdf(turn, 600, 800));
    ASSERT_FALSE(call("open_file", {page.string()}).contains("error"));
    Record signed1 = call("sign_document", {{{"password", test_password()},
                                             {"timestamp", false},
                                             {"rect", {100, 100, 400, 200}},
                                             {"with_image", true}}});
    ASSERT_FALSE(signed1.contains("error")) << signed1.dump();
    // A quarter turn swaps the shown sides: 90 and 270 leave a remainder of 90 and give 800 by
    // 600, while 0 and 180 give 600 by 800.
    bool sideways = turn % 180 != 0;
    int w = sideways ? 800 : 600, h = sideways ? 600 : 800;
    GreyPicture shown = pdftoppm_grey(fs::path(signed1["signed"].get<std::string>()), 72, 0, 0, w, h);
    // Inside the border: the text's top and bottom halves, left and right halves (the
    // handwriting behind it is too light to count).
    int top = ink_in(shown, 103, 103, 397, 150), bottom = ink_in(shown, 103, 150, 397, 197);
    // The box is read 3 points inside its edges to leave out the border, and is split at its
    // middle, x = 250 and y = 150. The page is blank, so all the ink counted comes from signing.
    int left = ink_in(shown, 103, 103, 250, 197), right = ink_in(shown, 250, 103, 397, 197);
    EXPECT_GT(top, 300);
    // Text turned upside down would leave ink in the bottom half, and so would text running down a
    // side.
    EXPECT_EQ(bottom, 0) << "the lines stand at the top";
    EXPECT_GT(left, 2 * right) << "and start at the left";
  }
}

}  // namespace
}  // namespace oz::test
