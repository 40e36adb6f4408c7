// Signing checked from outside: pdfsig, openssl cms, qpdf, and the input as a byte prefix.
#include <gtest/gtest.h>

#include "base/errors.h"
#include "base/files.h"
#include "signing/sign_pdf.h"
#include "tests/signing/sign_fixtures.h"
#include "tests/support/temp_dir.h"

namespace oz::test {
namespace {

namespace fs = std::filesystem;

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

struct SignCase {
  const char* label;
  bool visible;
  const char* certify;
};

TEST_F(SignPdf, EachKindPassesPdfsigOpensslAndQpdf) {
  fs::path input = ghostscript_pdf(dir.path());
  std::string before = read_file(input);
  fs::path db = nss_db(dir.path(), default_cer());
  for (SignCase c : {SignCase{"invisible", false, "no"}, SignCase{"visible", true, "no"},
                     SignCase{"visible locked", true, "lock"}, SignCase{"invisible forms", false, "forms"}}) {
    SCOPED_TRACE(c.label);
    SignOptions o = options();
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
    EXPECT_EQ(printed.output.find("signingTime"), std::string::npos);
    EXPECT_NE(printed.output.find("id-smime-aa-signingCertificateV2"), std::string::npos) << printed.output;

    Ran check = run("qpdf --check " + quoted(out));
    EXPECT_EQ(check.status, 0) << check.output;
  }
}

}  // namespace
}  // namespace oz::test
