// A signed file in the editor: the note after opening it, signing it again, and Verify
// reading the file or, with unsaved edits, the document as it is now.
#include "base/files.h"
#include "signing/sign_pdf.h"
#include "tests/desktop_editor/editor_pdfs.h"
#include "tests/desktop_editor/signing_fixture.h"
#include "tests/signing/sign_fixtures.h"

namespace oz::test {
namespace {

namespace fs = std::filesystem;

class Signatures : public SigningWindow {
 protected:
  // A pdfTeX page signed once, as another signing would have left it.
  fs::path signed_once() {
    // The options below name no identity, so it has to be installed before sign_pdf runs.
    install_identity();
    SignOptions o;
    o.password = test_password();
    o.tsa_urls = {tsa->url()};
    fs::path made = dir / "signed.pdf";
    sign_pdf(pdftex_pages(1), made, o);
    return made;
  }

  std::string verify_text() {
    // Queued before the menu is used, to act once the window exists: it notes the text's state and
    // contents as one list, then closes the window.
    steps({{"[winfo exists .signatures]",
            "pe_test::note [list [.signatures.text cget -state] [.signatures.text get 1.0 end-1c]]; "
            ".signatures.close invoke"}});
    menu(".mb.sign", "Verify signatures…");
    EXPECT_EQ(tcl("winfo exists .signatures"), "0");
    // The newest note, so a test can verify more than once.
    return notes().back();
  }
};

TEST_F(Signatures, ASignedFileGetsItsNoteOnceAndSignedAgainKeepsBothSignaturesValid) {
  fs::path first = signed_once();
  start({first.string()});
  const std::string note =
      "This document carries 1 digital signature(s). Any edit will invalidate them - use Sign > Verify to check them.";
  // Pumped for, since the note can arrive after start() has returned.
  ASSERT_TRUE(pump_until([&] { return status() == note; })) << status();
  // With the status emptied first, a second note would show.
  call({"pe_ui::status", ""});
  call({"pe::signed_note"});
  EXPECT_EQ(status(), "") << "once per document";

  answer({"yes"});
  // The save dialog's answer, a new name that leaves the first file in place.
  ui->files = {dir / "twice.pdf"};
  steps({{idle(".sign", 1), "pe_test::fill .sign.pw {correct horse}; .sign.buttons.sign invoke"}});
  menu(".mb.sign", "Sign digitally (invisible)…");
  ASSERT_EQ(boxes().size(), 2u);
  EXPECT_EQ(boxes()[0], (Box{"Already signed",
                             "This document is already digitally signed. Signing again adds a second signature "
                             "(fine), but any other edits you made will have broken the earlier one.\n\nContinue?"}));
  EXPECT_EQ(boxes()[1].title, "Signed");
  EXPECT_EQ(ui->suggested, std::vector<std::string>{"signed_signed.pdf"});
  std::string sig = pdfsig_of(dir / "twice.pdf");
  // Both must hold, so the second signing may not disturb the bytes the first one covers.
  EXPECT_EQ(count_of(sig, "Signature is Valid"), 2u) << sig;
  EXPECT_NE(sig.find("Total document signed"), std::string::npos) << sig;
  EXPECT_EQ(exit_code_of({"/usr/bin/qpdf", "--check", (dir / "twice.pdf").string()}), 0);
}

TEST_F(Signatures, VerifyChecksTheFileElseTheDocumentWithItsUnsavedEdits) {
  fs::path first = signed_once();
  // Kept to compare at the end: neither verifying nor the unsaved edit may write to the file.
  const std::string before = read_file(first);
  start({first.string()});
  std::string saved = verify_text();
  // The widget's state is the first element of the noted list.
  EXPECT_TRUE(saved.starts_with("disabled ")) << "read-only";
  EXPECT_NE(saved.find("VALID"), std::string::npos) << saved;
  // Needed beside the check above, because "VALID" is also found inside "INVALID".
  EXPECT_EQ(saved.find("INVALID"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("modified afterwards"), std::string::npos) << saved;

  // Not saved, so the changed verdict can only come from the document in memory.
  menu(".mb.page", "Rotate right");
  std::string edited = verify_text();
  EXPECT_NE(edited.find("INVALID - the document was changed after signing"), std::string::npos) << edited;
  EXPECT_EQ(read_file(first), before);
}

}  // namespace
}  // namespace oz::test
