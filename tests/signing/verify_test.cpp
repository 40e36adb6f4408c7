// Checking signatures: our own, a foreign engine's, and files changed after signing, each
// compared with what pdfsig says of the same file.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "base/files.h"
#include "document/model/pdf_model.h"
#include "document/mupdf/mu_handles.h"
#include "document/mupdf/mu_pdf.h"
#include "signing/sign_pdf.h"
#include "signing/verify_pdf.h"
#include "tests/signing/sign_fixtures.h"
#include "tests/support/temp_dir.h"

namespace oz::test {
namespace {

namespace fs = std::filesystem;

// Members are built in declaration order before each test body runs, so `dir` must stay above
// `plain`, which writes its PDF into that directory. Every test gets a fresh directory and a fresh
// unsigned PDF, so file names such as own.pdf can repeat between tests.
class VerifyPdf : public ::testing::Test {
 protected:
  // GoogleTest calls this once before the first test of the suite, so the tests share one signing
  // identity instead of making one each.
  static void SetUpTestSuite() { make_test_identity(); }
  // Signs `input` with the test password and no timestamp, which is why the results carry a null
  // "timestamp". The output of one call can be the input of the next, and that is how the test
  // with three signatures builds its file.
  fs::path own_signed(const std::string& name, const PdfInput& input) {
    SignOptions o;
    o.password = test_password();
    o.timestamp = false;
    fs::path out = dir / name;
    sign_pdf(input, out, o);
    return out;
  }
  TempDir dir{"verify"};
  fs::path plain = ghostscript_pdf(dir.path());
};

// The baseline for the other tests: one untouched signature gives every good flag at once, "NONE"
// as the later change, and the plain "Valid" sentence. The changed files further down differ from
// this record in a few fields each.
TEST_F(VerifyPdf, OwnSignatureIsValidTrustedAndWhole) {
  Record results = verify_pdf(own_signed("own.pdf", plain));
  ASSERT_EQ(results.size(), 1u);
  const Record& r = results[0];
  EXPECT_EQ(r["field"], "Signature1");
  EXPECT_EQ(r["name"], "Ann Lee");
  // rfind with position 0 can match only at the very start, so a result of 0 means the text begins
  // with this prefix. The rest of the signer line is left open.
  EXPECT_EQ(r["signer"].get<std::string>().rfind("Common Name: Ann Lee", 0), 0u) << r.dump();
  EXPECT_TRUE(r["intact"] && r["valid"] && r["trusted"] && r["covers_whole_doc"]) << r.dump();
  EXPECT_EQ(r["modified_after"], "NONE");
  EXPECT_FALSE(r["certification"]);
  EXPECT_TRUE(r["timestamp"].is_null());
  EXPECT_EQ(verdict(r, "Ann Lee").sentence, "Valid. Signed by Ann Lee and not changed since.");
}

// The signature is intact and valid while its signer is not trusted, and the verdict level is
// still "ok": lack of trust alone changes the sentence, not the level.
TEST_F(VerifyPdf, ForeignSignerKeepsACommaInTheName) {
  // The C++ literal passes a single backslash before the comma, which marks the comma as part of
  // the name instead of a separator. The name read back must have the comma and no backslash.
  fs::path foreign = foreign_signed(plain, dir / "foreign.pdf", "Smith\\, John");
  Record results = verify_pdf(foreign);
  ASSERT_EQ(results.size(), 1u) << results.dump();
  const Record& r = results[0];
  EXPECT_EQ(r["name"], "Smith, John");
  EXPECT_TRUE(r["intact"] && r["valid"]) << r.dump();
  EXPECT_FALSE(r["trusted"]);
  EXPECT_FALSE(r["can_issue"]);
  Verdict v = verdict(r, "Smith, John");
  EXPECT_EQ(v.level, "ok");
  EXPECT_EQ(v.sentence.rfind("Not changed since Smith, John signed it.", 0), 0u);
}

TEST_F(VerifyPdf, ChangesAfterSigningAsPdfsigSeesThem) {
  fs::path own = own_signed("own.pdf", plain);
  std::string bytes = read_file(own);
  // The database handed to pdfsig on each call below, so that its opinion on a changed file can be
  // set beside that of verify_pdf.
  fs::path db = nss_db(dir.path(), default_cer());

  fs::path flipped = dir / "flipped.pdf";
  std::string f = bytes;
  // Flipping the lowest bit always gives a different byte and keeps the file length, so the signed
  // ranges still point at the same places and only the digest can disagree.
  f[10] = static_cast<char>(f[10] ^ 1);  // the binary comment under the header: signed, but never shown
  write_bytes(flipped, f);
  EXPECT_NE(pdfsig(flipped, db).find("Digest Mismatch"), std::string::npos);
  Record r = verify_pdf(flipped)[0];
  EXPECT_FALSE(r["intact"]);
  EXPECT_EQ(verdict(r, "Ann Lee").level, "bad");

  fs::path noted = dir / "noted.pdf";
  write_bytes(noted, bytes);
  // The note is appended after the signed bytes, so the digest still matches. The result is a
  // warning that names the kind of change, not the "bad" that the flipped byte above gets.
  append_annotation(noted);
  EXPECT_NE(pdfsig(noted, db).find("Not total document signed"), std::string::npos);
  r = verify_pdf(noted)[0];
  EXPECT_TRUE(r["intact"] && r["valid"]) << r.dump();
  EXPECT_EQ(r["modified_after"], "ANNOTATIONS");
  EXPECT_EQ(verdict(r, "Ann Lee").level, "warn");
}

// The application's own save after a page turn appends to the signed file.
TEST_F(VerifyPdf, APageRotatedAndSavedAfterSigningLeavesTheSignatureIntact) {
  PdfModel model(own_signed("own.pdf", plain));
  model.rotate(0, 90);
  fs::path saved = dir / "rotated.pdf";
  model.save_keeping_protection(saved);
  Record r = verify_pdf(saved)[0];
  EXPECT_TRUE(r["intact"] && r["valid"]) << r.dump();
  // The turn lies in bytes added after the range that was signed, so the signature stays sound but
  // no longer reaches the end of the file.
  EXPECT_FALSE(r["covers_whole_doc"]);
}

// A signed file saved with nothing changed is the same file, however the document came back to
// it; a change after that is appended to the signed bytes.
TEST_F(VerifyPdf, SavingASignedFileWithNothingChangedKeepsItsBytes) {
  fs::path signed_copy = own_signed("own.pdf", plain);
  // Lambdas without captures convert to plain function pointers, so a case can carry its own edit.
  // `same_bytes` serves two checks: whether the saved file equals the signed one, and whether the
  // signature still covers all of it.
  struct Case {
    const char* name;
    void (*before_save)(PdfModel&);
    bool same_bytes;
  };
  // The comma operators run the calls from left to right. In the last case the document returns to
  // its opened state and then page 1 is turned, so having once been unchanged must not make the
  // save copy the old bytes.
  for (Case c : {Case{"opened", [](PdfModel&) {}, true},
                 Case{"turned and undone", [](PdfModel& m) { m.rotate(0, 90), m.undo(); }, true},
                 Case{"step rolled back",
                      [](PdfModel& m) {
                        // The mark is taken before the turn, so rolling back to it drops the turn
                        // without going through undo().
                        PdfModel::UndoMark mark = m.undo_mark();
                        m.rotate(0, 90);
                        m.roll_back(mark);
                      },
                      true},
                 Case{"undone, turned again", [](PdfModel& m) { m.rotate(0, 90), m.undo(), m.rotate(1, 90); }, false}}) {
    SCOPED_TRACE(c.name);
    PdfModel model(signed_copy);
    c.before_save(model);
    fs::path saved = dir / "saved.pdf";
    model.save_keeping_protection(saved);
    // Comparing two bools keeps a failure from printing both whole PDFs, and lets the case that
    // expects a difference share the line.
    EXPECT_EQ(read_file(saved) == read_file(signed_copy), c.same_bytes);
    Record r = verify_pdf(saved)[0];
    EXPECT_TRUE(r["intact"] && r["valid"]) << r.dump();
    EXPECT_EQ(r["covers_whole_doc"], c.same_bytes) << r.dump();
  }
}

// However undo and redo led to a changed signed document, its save appends to the signed bytes.
TEST_F(VerifyPdf, ChangesAfterUndoAndRedoAreAppendedAfterTheSignedBytes) {
  fs::path signed_copy = own_signed("own.pdf", plain);
  std::string signed_bytes = read_file(signed_copy);
  fs::path db = nss_db(dir.path(), default_cer());
  struct Case {
    const char* name;
    void (*edit)(PdfModel&);
  };
  // Four routes to a changed document through redo, repeated turns, and turns made after an undo.
  // Each ends with a real difference from the file, so each save must add something.
  for (Case c : {Case{"turned, undone, redone", [](PdfModel& m) { m.rotate(0, 90), m.undo(), m.redo(); }},
                 Case{"two turns", [](PdfModel& m) { m.rotate(0, 90), m.rotate(0, 90); }},
                 Case{"undone to the file, turned twice", [](PdfModel& m) { m.rotate(0, 90), m.undo(), m.rotate(0, 90), m.rotate(0, 180); }},
                 Case{"redone, then turned", [](PdfModel& m) { m.rotate(0, 90), m.undo(), m.redo(), m.rotate(0, 90); }}}) {
    SCOPED_TRACE(c.name);
    PdfModel model(signed_copy);
    c.edit(model);
    fs::path saved = dir / "saved.pdf";
    EXPECT_TRUE(model.save_keeping_protection(saved));
    // A result of 0 means the saved file begins with all the signed bytes, unaltered. A saved file
    // shorter than the signed one would also compare as different.
    EXPECT_EQ(read_file(saved).compare(0, signed_bytes.size(), signed_bytes), 0);
    std::string report = pdfsig(saved, db);
    EXPECT_NE(report.find("Signature is Valid"), std::string::npos) << report;
    // Together with the valid signature this shows that something was really appended: a plain
    // copy of the signed file would pass the prefix check but would be signed in total.
    EXPECT_NE(report.find("Not total document signed"), std::string::npos) << report;
    // qpdf exits with 0 only when it finds neither errors nor warnings, so this also catches an
    // appended section that a reader would have to repair.
    EXPECT_EQ(std::system(("qpdf --check " + saved.string() + " >/dev/null 2>&1").c_str()), 0);
  }
}

// A certification's lock, and what breaks it: any change for "lock", more than filling in
// the form for "forms"; an ordinary signature has no lock to break.
TEST_F(VerifyPdf, ChangesTheLockForbidsAreSaidToBreakIt) {
  struct Case {
    const char* certify;
    bool rotate;  // else a note is added
    int lock;
    bool broken;
  };
  // The same added note appears under all three kinds of signature: it breaks "lock", breaks
  // "forms" because a note is more than form filling, and leaves an ordinary signature with just a
  // warning. `lock` is the number verify_pdf must report for each kind: 1, 2 and 0.
  for (Case c : {Case{"lock", true, 1, true}, Case{"lock", false, 1, true}, Case{"forms", false, 2, true},
                 Case{"no", false, 0, false}}) {
    SCOPED_TRACE(std::string(c.certify) + (c.rotate ? " turned" : " noted"));
    SignOptions o;
    o.password = test_password();
    o.timestamp = false;
    o.certify = c.certify;
    fs::path signed_copy = dir / "signed.pdf";
    sign_pdf(plain, signed_copy, o);
    // Checked before the change too, so that a broken lock found later can come only from the edit
    // below and not from the signing.
    Record before = verify_pdf(signed_copy)[0];
    EXPECT_EQ(before["lock"], c.lock);
    EXPECT_FALSE(before["lock_broken"]);
    EXPECT_EQ(verdict(before, "Ann Lee").level, "ok");

    fs::path changed = dir / "changed.pdf";
    // A turn goes through the application's own save, a note is appended straight to a copy of the
    // bytes. Either way the signed file itself stays as it was.
    if (c.rotate) {
      PdfModel model(signed_copy);
      model.rotate(0, 90);
      model.save_keeping_protection(changed);
    } else {
      write_bytes(changed, read_file(signed_copy));
      append_annotation(changed);
    }
    Record r = verify_pdf(changed)[0];
    // A broken lock is separate from the cryptographic result: the change is appended, so digest
    // and signature still hold, and `lock_broken` alone turns the verdict to "bad".
    EXPECT_TRUE(r["intact"] && r["valid"]) << r.dump();
    EXPECT_EQ(r["lock_broken"], c.broken) << r.dump();
    Verdict v = verdict(r, "Ann Lee");
    if (c.broken) {
      EXPECT_EQ(v.level, "bad");
      EXPECT_EQ(v.sentence, "The document was locked by its signature, but it was changed afterwards - the lock is broken.");
      EXPECT_NE(describe(Record::array({r})).find("LOCK BROKEN"), std::string::npos);
    } else {
      EXPECT_EQ(v.level, "warn");
    }
  }
}

// The opposite of the flipped byte test: the document's digest still matches, but the value that
// should prove who signed it does not. "intact" stays true, "valid" turns false, and that is
// enough for "bad".
TEST_F(VerifyPdf, RightDigestWithAForgedSignatureValueIsBad) {
  fs::path own = own_signed("own.pdf", plain);
  std::string bytes = read_file(own);
  // The RSA value is the last long run before the zero padding: change one of its digits.
  size_t end = bytes.find("0000000000000000000000000000000000000000>");
  ASSERT_NE(end, std::string::npos);
  // The search found the last forty zeros before the closing bracket. The loop walks left through
  // the rest of the padding until `zeros` is just past the last digit that is not 0.
  size_t zeros = end;
  while (bytes[zeros - 1] == '0') --zeros;
  // Twenty digits back is still inside the value, even when the value itself ends in a few zeros
  // that the loop took for padding.
  size_t at = zeros - 20;
  // The replacement is always a different hex digit, so the encoding and its length stay readable.
  // The digit lies in the hole that the digest skips, hence "intact" below.
  bytes[at] = bytes[at] == '0' ? '1' : '0';
  fs::path forged = dir / "forged.pdf";
  write_bytes(forged, bytes);
  Record r = verify_pdf(forged)[0];
  EXPECT_TRUE(r["intact"]) << r.dump();
  EXPECT_FALSE(r["valid"]);
  Verdict v = verdict(r, "Ann Lee");
  EXPECT_EQ(v.level, "bad");
}

// A later signature is the normal way to sign again: both stay "ok", visible boxes or not.
TEST_F(VerifyPdf, ASecondSignatureKeepsTheFirstValid) {
  fs::path db = nss_db(dir.path(), default_cer());
  for (bool visible : {false, true}) {
    SCOPED_TRACE(visible ? "visible" : "invisible");
    SignOptions o;
    o.password = test_password();
    o.timestamp = false;
    if (visible) o.box = std::array<double, 4>{300, 100, 540, 170};
    fs::path first = dir / "first.pdf", second = dir / "second.pdf";
    // Both rounds use the same two names, so the files of the invisible round are removed before
    // the visible one signs.
    fs::remove(first);
    fs::remove(second);
    sign_pdf(plain, first, o);
    // The second box spans 200 to 270 where the first spans 100 to 170, so the two visible boxes
    // do not overlap.
    if (visible) o.box = std::array<double, 4>{300, 200, 540, 270};
    sign_pdf(first, second, o);
    std::string sig = pdfsig(second, db);
    EXPECT_EQ(sig.find("Signature is Invalid"), std::string::npos) << sig;
    size_t valid = 0;
    // Counts the matches. The ++at steps past the start of the match just found; without it the
    // same one would be found forever.
    for (size_t at = 0; (at = sig.find("Signature is Valid", at)) != std::string::npos; ++at) ++valid;
    EXPECT_EQ(valid, 2u) << sig;
    Record results = verify_pdf(second);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1]["field"], "Signature2");
    EXPECT_TRUE(results[0]["intact"] && results[0]["valid"]);
    // The second signature is itself a change after the first, but of a kind that keeps the first
    // "ok". The last signature has nothing after it and reports "NONE".
    EXPECT_EQ(results[0]["modified_after"], "LTA_UPDATES");
    EXPECT_EQ(verdict(results[0], "Ann Lee").level, "ok");
    EXPECT_EQ(verdict(results[1], "Ann Lee").level, "ok");
    EXPECT_EQ(results[1]["modified_after"], "NONE");
  }
}

// A loopback port that listens but is never served: whatever connects waits in its queue.
struct Listener {
  // Non-blocking, so that accept() in called() returns -1 at once when nobody has connected
  // instead of hanging the test.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  int port = 0;
  Listener() {
    // The zeroed port makes the system choose a free one when binding, and getsockname then reads
    // back which it was. Once the socket listens, the system completes connections by itself, so a
    // caller is noticed even though nothing here is accepting at that moment.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd, 16);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
  }
  ~Listener() { ::close(fd); }
  // Takes one waiting connection out of the queue and closes it, so every call that answers true
  // uses up one caller.
  bool called() const {
    int peer = ::accept(fd, nullptr, nullptr);
    if (peer >= 0) ::close(peer);
    return peer >= 0;
  }
};

// A signer certificate naming revocation and issuer addresses: checking calls none of them.
TEST_F(VerifyPdf, CheckingNeverCallsTheCertificatesAddresses) {
  // Must exist before the certificate is made, because its port goes into the addresses. It also
  // listens while signing, so a connection made by sign_pdf would count as well.
  Listener listener;
  std::string url = "http://127.0.0.1:" + std::to_string(listener.port);
  fs::path key = dir / "key.pem", cert = dir / "cert.pem", pfx = dir / "networked.pfx";
  // Makes a self-signed certificate whose OCSP, issuer and revocation list addresses all point at
  // the listener. The key is left unencrypted so that the export below can read it without a
  // prompt.
  ASSERT_EQ(run("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + quoted(key) + " -out " + quoted(cert) +
                " -subj '/CN=Net Signer' -days 30 -addext 'basicConstraints=critical,CA:FALSE'"
                " -addext 'authorityInfoAccess=OCSP;URI:" + url + "/ocsp,caIssuers;URI:" + url + "/ca.cer'"
                " -addext 'crlDistributionPoints=URI:" + url + "/crl'")
                .status,
            0);
  ASSERT_EQ(run("openssl pkcs12 -export -inkey " + quoted(key) + " -in " + quoted(cert) + " -out " + quoted(pfx) +
                " -passout pass:net")
                .status,
            0);
  SignOptions o;
  o.pfx_path = pfx;
  o.password = "net";
  o.timestamp = false;
  fs::path out = dir / "networked_signed.pdf";
  sign_pdf(plain, out, o);
  // Makes sure the address really is in the certificate; without it a silent listener would prove
  // nothing.
  ASSERT_NE(run("openssl x509 -noout -text -in " + quoted(cert)).output.find(url + "/ocsp"), std::string::npos);

  Record r = verify_pdf(out)[0];
  EXPECT_TRUE(r["intact"] && r["valid"]) << r.dump();
  EXPECT_FALSE(r["trusted"]);
  EXPECT_FALSE(listener.called());
}

// The n-th signature's hole [a, b) as written in the file.
std::pair<size_t, size_t> nth_hole(const std::string& bytes, int n) {
  size_t at = 0;
  for (int i = 0; i < n; ++i) at = bytes.find("/ByteRange", at) + 1;
  unsigned long long r[4];
  EXPECT_EQ(std::sscanf(bytes.c_str() + bytes.find('[', at), "[%llu %llu %llu %llu", &r[0], &r[1], &r[2], &r[3]), 4);
  return {r[1], r[2]};
}

// Later signatures sign the earlier ones' holes; each signature skips only its own. A changed
// padding digit in the second hole leaves the first two signatures sound and breaks the third,
// read from disk or from memory alike.
TEST_F(VerifyPdf, EachOfSeveralSignaturesHashesItsOwnRanges) {
  // Each file is the signed input of the next, so the third signature covers the first two holes
  // as well.
  fs::path once = own_signed("1.pdf", plain), twice = own_signed("2.pdf", once), thrice = own_signed("3.pdf", twice);
  std::string bytes = read_file(thrice);
  auto [a, b] = nth_hole(bytes, 2);
  // `b` is just past the closing bracket, so b - 1 is the bracket and b - 2 the last padding
  // digit. The check makes sure that the digit changed next is padding and not part of the
  // signature.
  ASSERT_EQ(bytes.substr(b - 4, 4), "000>");
  bytes[b - 2] = '1';
  fs::path changed = dir / "changed.pdf";
  write_bytes(changed, bytes);
  std::string sig = pdfsig(changed, nss_db(dir.path(), default_cer()));
  // The first and last positions agree only if the text does not occur twice, so pdfsig may not
  // blame more than one signature.
  EXPECT_EQ(sig.find("Digest Mismatch"), sig.rfind("Digest Mismatch")) << sig;
  EXPECT_GT(sig.find("Digest Mismatch"), sig.find("Signature #3")) << sig;

  Record from_disk = verify_pdf(changed), from_memory = verify_pdf(bytes);
  EXPECT_EQ(from_disk, from_memory);
  ASSERT_EQ(from_disk.size(), 3u);
  for (int i : {0, 1}) {
    EXPECT_TRUE(from_disk[i]["intact"] && from_disk[i]["valid"]) << from_disk[i].dump();
    EXPECT_EQ(from_disk[i]["modified_after"], "LTA_UPDATES");
  }
  EXPECT_FALSE(from_disk[2]["intact"]);
  // The third signature's own value still verifies; it is the digest of the file that no longer
  // matches. The verdict is "bad" all the same.
  EXPECT_TRUE(from_disk[2]["valid"]);
  EXPECT_EQ(verdict(from_disk[2], "Ann Lee").level, "bad");
  EXPECT_EQ(verify_pdf(thrice), verify_pdf(read_file(thrice)));
}

// A later update that stores object `num` again: the same dictionary and stream bytes as its
// first copy with one byte changed, so only the bytes tell (written by hand: a writer would
// renumber or re-measure).
std::string restored_with_one_byte_changed(const std::string& bytes, int num) {
  // The newline in front keeps object 4 from matching inside "14 0 obj", and the + 1 then steps
  // over it to the number.
  size_t obj = bytes.find("\n" + std::to_string(num) + " 0 obj") + 1;
  size_t data = bytes.find("stream", obj) + 6;
  // The keyword "stream" is followed by CR LF or by a single LF. The data starts after that, so
  // the byte changed below is never part of the line end.
  data += bytes[data] == '\r' ? 2 : 1;
  size_t stop = bytes.find("endstream", data);
  std::string copy = bytes.substr(obj, stop - obj) + "endstream\nendobj\n";
  // Translates the middle of the stream into an index within `copy` and flips one bit there. The
  // length is unchanged, so the dictionary's /Length still fits.
  copy[data - obj + (stop - data) / 2] ^= 1;
  size_t prev = std::stoul(bytes.substr(bytes.rfind("startxref") + 9));
  // The last /Root and /Size are those of the newest section. They are copied as text, for example
  // "/Root 5 0 R" and "/Size 40", since one object stored again adds no new number.
  size_t r = bytes.rfind("/Root"), z = bytes.rfind("/Size");
  std::string root = bytes.substr(r, bytes.find(" R", r) + 2 - r);
  std::string size = bytes.substr(z, bytes.find_first_of("/>", z + 1) - z);
  // A cross-reference entry must be exactly 20 bytes: ten digits, a space, five digits, a space,
  // the n, a space and a newline. The offset is bytes.size(), where `copy` is about to begin.
  char entry[32];
  std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", bytes.size());
  std::string xref = "xref\n" + std::to_string(num) + " 1\n" + entry;
  // /Prev leads readers to the older sections for all other objects, and startxref points just
  // past `copy`, where the new section begins.
  return bytes + copy + xref + "trailer\n<<" + size + root + "/Prev " + std::to_string(prev) + ">>\nstartxref\n" +
         std::to_string(bytes.size() + copy.size()) + "\n%%EOF\n";
}

// A page's text stored again after signing, its stream dictionary unchanged: the stream's
// bytes are compared, not only where it is kept.
TEST_F(VerifyPdf, ARewrittenPageAfterSigningIsOther) {
  fs::path own = own_signed("own.pdf", plain);
  DocPtr doc = open_pdf_bytes(read_file(own));
  // Filled in from inside the callback. pdf_to_num answers 0 for a value that is not an indirect
  // reference, so this relies on the page having a single content stream and not an array of them.
  int contents = 0;
  mu_try([&](fz_context* ctx) noexcept {
    contents = pdf_to_num(ctx, pdf_dict_get(ctx, pdf_lookup_page_obj(ctx, doc.get(), 0), PDF_NAME(Contents)));
  });
  write_bytes(own, restored_with_one_byte_changed(read_file(own), contents));
  Record r = verify_pdf(own)[0];
  EXPECT_TRUE(r["intact"] && r["valid"]) << r.dump();
  // The signature itself is sound because the update is appended. Changed page content is none of
  // the known harmless kinds, so it is reported as "OTHER" with a warning.
  EXPECT_EQ(r["modified_after"], "OTHER");
  EXPECT_EQ(verdict(r, "Ann Lee").level, "warn");
}

// Works on records written by hand, so it needs no files or keys and no fixture.
TEST(Describe, BlocksPerSignature) {
  EXPECT_EQ(describe(Record::array()), "This document has no digital signatures.");
  Record r = {{"field", "Signature1"}, {"signer", "Common Name: Ann Lee"}, {"signed_at", "2026-10-16 09:30+00:00"},
              {"timestamp", "2026-10-16 09:30+00:00"}, {"intact", true}, {"valid", true}, {"trusted", false},
              {"modified_after", "FORM_FILLING"}, {"certification", true}};
  // The second record has an "error" and no other result, which selects the "could not validate"
  // line. A blank line parts the blocks, and FORM_FILLING is written out as "form filling".
  EXPECT_EQ(describe(Record::array({r, {{"field", "X"}, {"error", "broken"}}})),
            "[Signature1]  signature intact, but the document was modified afterwards (form filling)\n"
            "   Signed by: Common Name: Ann Lee\n   Date: 2026-10-16 09:30+00:00   (timestamped 2026-10-16 09:30+00:00)\n"
            "   Certification signature (document locked by the signer)\n\n[X]  could not validate: broken");
}

}  // namespace
}  // namespace oz::test
