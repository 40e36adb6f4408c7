// What signing starts from: the identity file, the time-stamp services of the settings, and
// an open document's bytes (its own file when nothing is unsaved).
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/files.h"
#include "document/model/pdf_model.h"
#include "document/mupdf/mu_pdf.h"
#include "shell/files/places.h"
#include "shell/startup/settings.h"
#include "signing/identity.h"
#include "signing/sign_pdf.h"
#include "tests/signing/sign_fixtures.h"
#include "tests/support/fixture_cache.h"
#include "tests/support/fake_tsa.h"
#include "tests/support/temp_dir.h"

namespace oz::test {
namespace {

namespace fs = std::filesystem;

// A data folder of the test's own, so no identity or setting of another test is seen.
class OwnHome {
 public:
  explicit OwnHome(const fs::path& home) : old_(std::getenv("HOME")) {
    fs::create_directories(home);
    setenv("HOME", home.c_str(), 1);
  }
  ~OwnHome() { setenv("HOME", old_.c_str(), 1); }

 private:
  std::string old_;
};

NewCertificate quick(const std::string& name) {
  NewCertificate wanted;
  wanted.name = name;
  wanted.password = test_password();
  wanted.key_bits = 2048;
  return wanted;
}

TEST(SignInputs, TheIdentityFileIsTheProfilesElseTheDefault) {
  TempDir dir("identity");
  OwnHome home(dir / "home");
  EXPECT_FALSE(identity_file()) << "nothing made yet";

  // A file of the person's own, named by the profile, counts without a default one.
  CertificatePaths own = create_certificate(quick("Own File"), dir / "mine.pfx", dir / "mine.cer");
  save_profile({{"pfx", own.pfx.string()}});
  EXPECT_EQ(identity_file(), own.pfx);

  // Making one here points the profile at it, so signing no longer proposes the old file.
  NewCertificate wanted = quick("Ann Lee");
  wanted.email = "ann@example.org";
  wanted.org = " Lee & Co ";
  wanted.country = "GB";
  CertificatePaths made = create_identity(wanted);
  EXPECT_EQ(made.pfx, default_pfx());
  EXPECT_EQ(identity_file(), default_pfx());
  Record profile = load_profile();
  EXPECT_EQ(profile["pfx"], default_pfx().string());
  EXPECT_EQ(profile["name"], "Ann Lee");
  EXPECT_EQ(profile["org"], "Lee & Co");
  EXPECT_EQ(profile["country"], "GB");

  save_profile({{"pfx", (dir / "gone.pfx").string()}});
  EXPECT_EQ(identity_file(), default_pfx()) << "a profile file that is gone falls back to the default";
}

TEST(SignInputs, TheServicesComeFromTheSettings) {
  TempDir dir("tsa");
  OwnHome home(dir / "home");
  EXPECT_EQ(tsa_urls(), default_tsa_urls());
  update_settings([](Record& s) { s["tsa_urls"] = Record::array({"http://127.0.0.1:9/tsr", 7}); });
  EXPECT_EQ(tsa_urls(), std::vector<std::string>{"http://127.0.0.1:9/tsr"});
  update_settings([](Record& s) { s["tsa_urls"] = Record::array(); });
  EXPECT_TRUE(tsa_urls().empty()) << "an empty list asks no service";
}

// Written out again, a signed file's first signature would break even without an edit.
TEST(SignInputs, AnUnchangedSignedFileIsSignedAsItIsAndKeepsBothSignaturesValid) {
  TempDir dir("again");
  OwnHome home(dir / "home");
  make_test_identity();
  FakeTsa tsa(dir / "tsa");
  update_settings([&](Record& s) { s["tsa_urls"] = Record::array({tsa.url()}); });
  SignOptions o;
  o.password = test_password();
  o.tsa_urls = tsa_urls();
  fs::path first = dir / "first.pdf", second = dir / "second.pdf";
  sign_pdf(ghostscript_pdf(dir.path()), first, o);

  PdfModel model(first);
  PdfInput input = signing_input(model, model.path());
  ASSERT_TRUE(std::holds_alternative<fs::path>(input));
  EXPECT_EQ(std::get<fs::path>(input), first);
  o.box = std::array<double, 4>{300, 100, 540, 170};
  Record report = sign_pdf(input, second, o);
  EXPECT_TRUE(report["timestamped"]);
  std::string sig = pdfsig(second, nss_db(dir.path(), default_cer()));
  size_t valid = 0;
  for (size_t at = 0; (at = sig.find("Signature is Valid", at)) != std::string::npos; ++at) ++valid;
  EXPECT_EQ(valid, 2u) << sig;
  EXPECT_NE(sig.find("Total document signed"), std::string::npos) << sig;
  EXPECT_EQ(run("qpdf --check " + quoted(second)).status, 0);

  // With an unsaved edit the document as it stands is written out, edit included.
  model.rotate(0, 90);
  input = signing_input(model, model.path());
  ASSERT_TRUE(std::holds_alternative<std::string>(input));
  DocPtr edited = open_pdf_bytes(std::get<std::string>(input));
  PagePtr page = load_page(edited.get(), 0);
  EXPECT_EQ(mu_call([&](fz_context* ctx) noexcept { return pdf_to_int(ctx, pdf_dict_get(ctx, page->obj, PDF_NAME(Rotate))); }),
            90);
  EXPECT_TRUE(std::holds_alternative<std::string>(signing_input(model, std::nullopt))) << "no file: written out";
}

// The box of a visible signature follows the crop box, never the page's turn.
TEST(SignInputs, TheBoxIsInUserSpaceWhateverThePageTurn) {
  for (int turn : {0, 90, 270}) {
    SCOPED_TRACE(turn);
    PageFrame frame{{150, 120, 750, 920}, turn};
    EXPECT_EQ(signature_box(frame, {0, 0, 100, 50}), (std::array<double, 4>{150, 870, 250, 920}));
  }
}

// A form LibreOffice Writer made from a web page's form: a box with a value and a look that
// leaves it to viewers, who are asked to draw the boxes themselves.
fs::path writer_form() {
  const std::string html = "<html><body><form><p>Reference: <input type=\"text\" name=\"ref\" value=\"RC-55012\" "
                           "size=\"20\"></p></form></body></html>";
  return cached_fixture("soffice", html, ".writer.pdf", [&](const fs::path& work) {
    write_file(work / "form.html", html);
    OfficeProfile profile;
    run("soffice " + profile.argument() + " --headless '--infilter=HTML (StarWriter)' --convert-to pdf:writer_pdf_Export --outdir " +
        quoted(work / "out") + " " + quoted(work / "form.html"));
    return work / "out" / "form.pdf";
  });
}

// Poppler, asked to draw a form's boxes itself, draws no signature: the boxes are drawn before
// signing, so the signature shows and so does the pre-filled value.
TEST(SignInputs, AVisibleSignatureOnAFormLeftToViewersIsDrawn) {
  TempDir dir("form");
  OwnHome home(dir / "home");
  make_test_identity();
  SignOptions o;
  o.password = test_password();
  o.timestamp = false;
  o.box = std::array<double, 4>{300, 500, 540, 570};
  fs::path signed_form = dir / "signed.pdf";
  sign_pdf(PdfInput(writer_form()), signed_form, o);
  EXPECT_EQ(run("qpdf --check " + quoted(signed_form)).status, 0);
  EXPECT_NE(run("pdftotext " + quoted(signed_form) + " -").output.find("RC-55012"), std::string::npos);
  PdfModel model(signed_form);
  double page_h = model.shown_size(0).h;
  GreyPicture box = pdftoppm_grey(signed_form, 72, 304, int(page_h - 566), 232, 62);
  int dark = 0;
  for (int y = 0; y < box.h; ++y) dark += box.dark_in_row(y, 0, box.w);
  EXPECT_GT(dark, 100) << "Poppler draws the signature's look";
}

}  // namespace
}  // namespace oz::test
