// Signing checked from outside: pdfsig, openssl cms, qpdf, and the input as a byte prefix.
#include <gtest/gtest.h>

#include <sstream>

#include "base/errors.h"
#include "base/files.h"
#include "document/signatures/cairo_handles.h"
#include "signing/sign_pdf.h"
#include "signing/verify_pdf.h"
#include "tests/support/fake_tsa.h"
#include "tests/signing/sign_fixtures.h"
#include "tests/support/temp_dir.h"

namespace oz::test {
namespace {

namespace fs = std::filesystem;

// Signs without a timestamp unless a test turns it on and names its services. Each test has a
// folder of its own, but the identity is made once for the suite and shared, so a test that
// replaces it must put it back.
class SignPdf : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { make_test_identity(); }
  SignOptions options() const {
    SignOptions o;
    o.password = test_password();
    o.timestamp = false;
    return o;
  }
  TempDir dir{"sign"};
};

// One row of the table below: the label also names the output file, and certify is passed on to
// SignOptions as it stands.
struct SignCase {
  const char* label;
  bool visible;
  const char* certify;
};

// Signs one input in four ways and asks three outside tools about each result. The input is read
// before the loop so that every output can be compared with the same bytes.
TEST_F(SignPdf, EachKindPassesPdfsigOpensslAndQpdf) {
  fs::path input = ghostscript_pdf(dir.path());
  std::string before = read_file(input);
  // Built from the suite's certificate; the "Certificate is Trusted" check below rests on it.
  fs::path db = nss_db(dir.path(), default_cer());
  for (SignCase c : {SignCase{"invisible", false, "no"}, SignCase{"visible", true, "no"},
                     SignCase{"visible locked", true, "lock"}, SignCase{"invisible forms", false, "forms"}}) {
    SCOPED_TRACE(c.label);
    SignOptions o = options();
    // Outside a string a percent sign starts a comment in PDF, so the reason has to be written as
    // a proper string.
    o.reason = "I approve 50%";
    o.location = "Leeds";
    o.certify = c.certify;
    if (c.visible) o.box = std::array<double, 4>{300, 100, 540, 170};
    fs::path out = dir / (std::string(c.label) + ".pdf");
    Record report = sign_pdf(input, out, o);
    EXPECT_EQ(report["field"], "Signature1");
    EXPECT_EQ(report["output"], out.string());
    EXPECT_FALSE(report.contains("warning"));
    EXPECT_FALSE(fs::exists(out.string() + ".tmp"));

    std::string after = read_file(out);
    ASSERT_GT(after.size(), before.size());
    // Signing must append only. If the old bytes moved or changed, signatures already in a file
    // would stop matching.
    EXPECT_EQ(after.substr(0, before.size()), before);

    std::string sig = pdfsig(out, db);
    EXPECT_NE(sig.find("Signature is Valid"), std::string::npos) << sig;
    EXPECT_NE(sig.find("Certificate is Trusted"), std::string::npos) << sig;
    EXPECT_NE(sig.find("ETSI.CAdES.detached"), std::string::npos) << sig;
    EXPECT_NE(sig.find("Total document signed"), std::string::npos) << sig;
    EXPECT_NE(sig.find("Ann Lee"), std::string::npos) << sig;

    fs::path cms = dir / "cms.der";
    write_bytes(cms, dumped_cms(out));
    Ran printed = run("openssl cms -cmsout -print -inform DER -in " + quoted(cms));
    // A PAdES signature keeps its claimed time in the PDF's signature dictionary and must not
    // carry the CMS signingTime attribute; the signing certificate attribute checked next is one
    // it must have.
    EXPECT_EQ(printed.output.find("signingTime"), std::string::npos);
    EXPECT_NE(printed.output.find("id-smime-aa-signingCertificateV2"), std::string::npos) << printed.output;

    Ran check = run("qpdf --check " + quoted(out));
    EXPECT_EQ(check.status, 0) << check.output;
  }
}

// The box is drawn through our font engine: any script shows, as other readers read it.
TEST_F(SignPdf, TheBoxShowsNamesInAnyScript) {
  // The destructor also runs when an assertion returns early or signing throws, so later tests get
  // the usual identity back.
  struct Restore {
    ~Restore() { make_test_identity(); }
  } restore;
  make_test_identity("Łukasz Żółć");
  fs::path input = ghostscript_pdf(dir.path());
  SignOptions o = options();
  o.location = "李雷";
  o.box = std::array<double, 4>{300, 100, 540, 170};
  fs::path out = dir / "scripts.pdf";
  sign_pdf(input, out, o);

  std::string shown = run("pdftotext -f 1 -l 1 " + quoted(out) + " -").output;
  EXPECT_NE(shown.find("Łukasz Żółć"), std::string::npos) << shown;
  EXPECT_NE(shown.find("李雷"), std::string::npos) << shown;
  // Every font the box uses travels with the file: readers without these fonts draw it too.
  std::string fonts = run("pdffonts " + quoted(out)).output;
  std::istringstream rows(fonts);
  std::string row;
  // pdffonts prints a heading and a ruled line first, so fonts start at n = 2. Only rows of a CID
  // type are looked at, which leaves out simple fonts.
  for (int n = 0; std::getline(rows, row); ++n)
    if (n >= 2 && row.find(" CID ") != std::string::npos) {
      EXPECT_NE(row.find(" yes "), std::string::npos) << fonts;
    }
  // The database is made after the identity was switched, so it holds the certificate that signed
  // this file.
  std::string sig = pdfsig(out, nss_db(dir.path(), default_cer()));
  EXPECT_NE(sig.find("Signature is Valid"), std::string::npos) << sig;
}

}  // namespace
}  // namespace oz::test

namespace oz::test {
namespace {

// The token and the signature value it stamps, from the signed file's CMS.
std::pair<std::string, std::string> token_and_value(const std::string& der) {
  // d2i_CMS_ContentInfo moves the pointer it is given, so it gets one of its own.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size())));
  // Bytes that don't parse give two empty strings, which the caller's check for an empty token
  // catches.
  if (!cms) return {};
  CMS_SignerInfo* si = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms.get()), 0);
  // A signature timestamp covers this value, not the document, so it is returned as the data to
  // verify the token against.
  ASN1_OCTET_STRING* value = CMS_SignerInfo_get0_signature(si);
  // The -3 accepts just one such attribute with just one value; otherwise the result is null. For
  // a sequence, the ASN1_STRING holds the whole DER encoding, so it can be saved as a token file
  // unchanged.
  auto* token = static_cast<ASN1_STRING*>(
      CMS_unsigned_get0_data_by_OBJ(si, OBJ_nid2obj(NID_id_smime_aa_timeStampToken), -3, V_ASN1_SEQUENCE));
  // Copies by length, as DER and signature values may contain zero bytes; null becomes an empty
  // string.
  auto text = [](const ASN1_STRING* s) {
    return s ? std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)), ASN1_STRING_length(s)) : "";
  };
  return {text(token), text(value)};
}

struct StampCase {
  const char* label;
  TsaFields fields;
  const char* shown;  // what openssl prints for the field in the token
};

// Whatever optional fields a service adds, the stamp is taken and OpenSSL's own check agrees.
TEST_F(SignPdf, StampedByTheFirstServiceThatAnswersWhateverItAdds) {
  // Each row switches on one optional field, and the last one all four. The accuracy is printed in
  // hex: 0x01F4 is 500, so that stamp claims 1.5 seconds.
  const StampCase cases[] = {
      {"plain", {}, "Nonce:"},
      {"accuracy", {.accuracy = true}, "Accuracy: 0x01 seconds, 0x01F4 millis"},
      {"tsa name", {.tsa_name = true}, "TSA: DirName:/CN=TestTsa"},
      {"ordering", {.ordering = true}, "Ordering: yes"},
      {"extensions", {.extensions = true}, "1.3.6.1.4.1.55555.1"},
      {"all", {true, true, true, true}, "Ordering: yes"},
  };
  fs::path input = ghostscript_pdf(dir.path());
  for (const StampCase& c : cases) {
    SCOPED_TRACE(c.label);
    fs::path folder = dir / c.label;
    FakeTsa tsa(folder / "tsa", TsaMode::good, c.fields);
    SignOptions o = options();
    o.timestamp = true;
    // The first address refuses the connection, so a stamp shows that signing went on to the next
    // one; report["tsa"] must then name the second.
    o.tsa_urls = {refused_url(), tsa.url()};
    fs::path out = folder / "stamped.pdf";
    Record report = sign_pdf(input, out, o);
    EXPECT_TRUE(report["timestamped"]);
    EXPECT_EQ(report["tsa"], tsa.url());
    EXPECT_FALSE(report.contains("warning"));
    std::string sig = pdfsig(out, nss_db(folder, default_cer()));
    EXPECT_NE(sig.find("Signature is Valid"), std::string::npos) << sig;

    auto [token, value] = token_and_value(dumped_cms(out));
    ASSERT_FALSE(token.empty());
    write_bytes(folder / "token.der", token);
    write_bytes(folder / "value.bin", value);
    // The CMS attribute holds a bare token, not a full service reply, so openssl is told so for
    // input and output.
    Ran shown = run("openssl ts -reply -token_in -in " + quoted(folder / "token.der") + " -token_out -text");
    EXPECT_NE(shown.output.find(c.shown), std::string::npos) << shown.output;
    // Hashes the signature value anew and compares it with the token's imprint, with the fake
    // service's own authority as the trust root.
    Ran verified = run("openssl ts -verify -token_in -in " + quoted(folder / "token.der") + " -data " +
                       quoted(folder / "value.bin") + " -CAfile " + quoted(tsa.ca_file()));
    EXPECT_NE(verified.output.find("Verification: OK"), std::string::npos) << verified.output;
    EXPECT_TRUE(verify_pdf(out)[0]["timestamp"].is_string());
  }
}

// Separates two kinds of failure by their warnings: no usable answer at all, and an answer that
// fails its checks. Either way the file is still signed.
TEST_F(SignPdf, BrokenServicesLeaveTheLocalClock) {
  FakeTsa error(dir / "e", TsaMode::server_error), garbage(dir / "g", TsaMode::garbage),
      replayed(dir / "r", TsaMode::replayed), forged(dir / "f", TsaMode::forged), stall(dir / "s", TsaMode::stall);
  fs::path input = ghostscript_pdf(dir.path());
  SignOptions o = options();
  o.timestamp = true;
  o.tsa_urls = {replayed.url()};
  ASSERT_TRUE(sign_pdf(input, dir / "prime.pdf", o)["timestamped"]);  // its next answer is this one again

  // None answers: the clock, and the services blamed.
  o.tsa_urls = {refused_url(), error.url(), stall.url()};
  o.tsa_timeout = 1;
  stall.stall_seconds = 300;  // only a client that waits it out takes this long
  auto started = std::chrono::steady_clock::now();
  Record report = sign_pdf(input, dir / "clock.pdf", o);
  // The bound is the length of the stall rather than the timeout, so a slow machine passes while a
  // client that waits the stall out fails.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(stall.stall_seconds));
  EXPECT_FALSE(report["timestamped"]);
  EXPECT_TRUE(report["tsa"].is_null());
  EXPECT_EQ(report["warning"], "No timestamp server could be reached - signed with the local clock instead.");
  EXPECT_TRUE(verify_pdf(dir / "clock.pdf")[0]["valid"]);

  // Answers that aren't stamps over our request: the clock, and the answers blamed.
  for (const FakeTsa* tsa : {&garbage, &replayed, &forged}) {
    // The refused address stays in the list, so one bad answer must be enough to choose the second
    // warning over the first.
    o.tsa_urls = {refused_url(), tsa->url()};
    report = sign_pdf(input, dir / "refused.pdf", o);
    EXPECT_FALSE(report["timestamped"]) << tsa->url();
    EXPECT_EQ(report["warning"], "A timestamp server answered, but its timestamp didn't check out - signed with the local clock instead.");
    EXPECT_TRUE(verify_pdf(dir / "refused.pdf")[0]["timestamp"].is_null());
  }
  // One request each, so nothing is retried: 1 + 1 + 1 + 1 = 4. The replaying service is left out
  // because it was also asked for the priming stamp.
  EXPECT_EQ(error.requests() + garbage.requests() + forged.requests() + stall.requests(), 4);
}

// A wrong password, a missing key file and an unreadable document all aim at the same output name,
// so the two checks at the end cover all three.
TEST_F(SignPdf, FailuresWriteNothing) {
  fs::path input = ghostscript_pdf(dir.path());
  SignOptions o = options();
  o.password = "wrong!";
  EXPECT_THROW(sign_pdf(input, dir / "x.pdf", o), SigningError);
  o = options();
  o.pfx_path = dir / "none.pfx";
  try {
    sign_pdf(input, dir / "x.pdf", o);
    // Reached only if signing didn't throw. The try block is here because the message is compared
    // too.
    ADD_FAILURE();
  } catch (const SigningError& e) {
    EXPECT_EQ(std::string(e.what()), "Certificate not found: " + (dir / "none.pfx").string() +
                                         "\nUse 'Create my certificate' first.");
  }
  // A string input is the document's bytes, not a path, so this is a file whose contents aren't a
  // PDF.
  EXPECT_THROW(sign_pdf(std::string("not a pdf"), dir / "x.pdf", options()), SigningError);
  EXPECT_FALSE(fs::exists(dir / "x.pdf"));
  EXPECT_FALSE(fs::exists(dir / "x.pdf.tmp"));
}

TEST_F(SignPdf, AnEncryptedFileStaysEncryptedAndTakesTheNextFreeName) {
  fs::path locked = dir / "locked.pdf";
  fs::path plain = ghostscript_pdf(dir.path());
  ASSERT_EQ(run("qpdf --encrypt user1 owner1 256 -- " + quoted(plain) + " " + quoted(locked)).status, 0);
  SignOptions o = options();
  o.document_password = "user1";
  fs::path once = dir / "once.pdf";
  sign_pdf(locked, once, o);
  // The first signature already took Signature1, so the second needs the next name. Both rounds
  // need the document password, as the first output is still encrypted.
  Record again = sign_pdf(once, dir / "twice.pdf", o);
  EXPECT_EQ(again["field"], "Signature2");
  // Called directly because the pdfsig helper passes no password; -nocert leaves certificate trust
  // out, so no database is needed.
  std::string sig = run("pdfsig -no-ocsp -nocert -upw user1 " + quoted(dir / "twice.pdf")).output;
  // The report lists both signatures, so the absence of this text also covers the first one after
  // the second was added.
  EXPECT_EQ(sig.find("Signature is Invalid"), std::string::npos) << sig;
  EXPECT_NE(sig.find("Signature is Valid"), std::string::npos) << sig;
  // AESv3 is how qpdf names the 256-bit method chosen above.
  EXPECT_NE(run("qpdf --show-encryption --password=user1 " + quoted(dir / "twice.pdf")).output.find("AESv3"),
            std::string::npos);
}

}  // namespace
}  // namespace oz::test

namespace oz::test {
namespace {

// A 200 x 55 box whose first line carries accented capitals keeps them off its border, and
// its handwriting picture is stored deflated.
TEST_F(SignPdf, TheBoxKeepsAccentsInsideAndItsPictureSmall) {
  struct Restore {
    ~Restore() { make_test_identity(); }
  } restore;
  make_test_identity("Ǻsa Ünal");
  fs::path input = ghostscript_pdf(dir.path());
  SignOptions o = options();
  o.box = std::array<double, 4>{300, 100, 500, 155};
  CairoCanvas canvas(970, 239);
  canvas.set_colour({0.1, 0.14, 0.5});
  cairo_set_line_width(canvas.cr.get(), 14);
  // With no current point, cairo_line_to acts as a move, so the first step starts the path.
  for (int x = 20; x < 950; x += 60) cairo_line_to(canvas.cr.get(), x, x % 120 ? 40 : 200);
  cairo_stroke(canvas.cr.get());
  o.image = canvas.png();
  fs::path out = dir / "accents.pdf";
  sign_pdf(input, out, o);

  // At 288 dpi a point is 4 pixels; the box is shown from (1200, 2748), 800 x 220.
  GreyPicture box = pdftoppm_grey(out, 288, 1200, 2748, 800, 220);
  // Scans rows from the top. Leaving out 8 pixels (2 points) at each side keeps the upright
  // borders from counting, and a row belongs to the top border while more than 400 of its pixels
  // are dark.
  int y = 0;
  while (y < box.h && box.dark_in_row(y, 8, box.w - 8) > box.w / 2) ++y;  // the border
  // Without a border row the count of clear rows would start at the wrong place.
  ASSERT_GT(y, 0);
  // Counts blank rows up to the first one with any ink. At 4 pixels a point, 6 rows make the 1.5
  // points asked for.
  int clear = 0;
  while (y < box.h && box.dark_in_row(y, 8, box.w - 8) == 0) ++y, ++clear;
  EXPECT_GE(clear, 6) << "at least 1.5 points between the border and the accents";

  std::string images = run("pdfimages -list " + quoted(out)).output;
  std::istringstream rows(images);
  std::string row;
  // Checked at the end, so a listing without pictures can't pass just because the loop had nothing
  // to compare.
  int listed = 0;
  for (int n = 0; std::getline(rows, row); ++n) {
    if (n < 2 || row.empty()) continue;
    ++listed;
    // The ratio is the last column. The search starts before the final character, and stoi stops
    // at the first non-digit, so "4.7%" gives 4.
    int ratio = std::stoi(row.substr(row.rfind(' ', row.size() - 2) + 1));
    EXPECT_LT(ratio, 20) << images;
  }
  EXPECT_EQ(listed, 2) << "the picture and its mask: " << images;
}

}  // namespace
}  // namespace oz::test
