// Signing the open document through the real sign dialog, visibly and invisibly, read back
// by pdfsig and qpdf; the dialog's refusals and what it keeps.
#include <array>

#include "base/files.h"
#include "shell/files/places.h"
#include "signing/identity.h"
#include "tests/desktop_editor/editor_pdfs.h"
#include "tests/desktop_editor/signing_fixture.h"
#include "tests/tools/tool_fixtures.h"

namespace oz::test {
namespace {

namespace fs = std::filesystem;

using Signing = SigningWindow;

// Braces keep the two words as one Tcl argument. Scripts join this to their other commands with ";
// ", and the refusals test later searches the interpreter for the same words.
constexpr const char* kFillPassword = "pe_test::fill .sign.pw {correct horse}";

// Walks the objects in qpdf's JSON and keeps the /Rect of those whose own dictionary has both /FT
// /Sig and a /Rect. A field whose rectangle sits in a separate widget object would not be counted.
std::vector<std::array<double, 4>> signature_rects(const Record& objects) {
  std::vector<std::array<double, 4>> rects;
  for (const auto& [key, object] : objects.items()) {
    // A stream object has "stream" in place of "value", so it becomes an empty record here and
    // fails is_object() before a key is asked of it.
    const Record& value = object.contains("value") ? object["value"] : Record();
    if (value.is_object() && value.value("/FT", "") == "/Sig" && value.contains("/Rect"))
      rects.push_back(value["/Rect"].get<std::array<double, 4>>());
  }
  return rects;
}

// An image anywhere in the file counts, so the answer tells whether the saved signature was drawn
// only for a document that has no image of its own.
bool has_image(const Record& objects) {
  for (const auto& [key, object] : objects.items())
    if (object.contains("stream") && object["stream"]["dict"].value("/Subtype", "") == "/Image") return true;
  return false;
}

// The P of the DocMDP transform the catalogue's /Perms names, else 0.
int locked_level(const Record& objects) {
  // Dictionaries may be held directly or by reference, so each step down goes through resolved():
  // trailer, /Root, /Perms, /DocMDP, the first /Reference entry, /TransformParams, then /P.
  const Record& root = resolved(objects, objects["trailer"]["value"]["/Root"]);
  // The steps below take their keys as present, so a file with an ordinary signature has to leave
  // here with 0.
  if (!root.contains("/Perms")) return 0;
  const Record& signature = resolved(objects, resolved(objects, root["/Perms"])["/DocMDP"]);
  const Record& reference = resolved(objects, signature["/Reference"][0]);
  return resolved(objects, reference["/TransformParams"]).value("/P", 0);
}

// sig: pdfsig's report of the file.
void expect_poppler_valid(const std::string& sig, const fs::path& signed_pdf) {
  // Exactly one valid signature is wanted: none and two both fail. The next check makes sure that
  // the signature covers the whole file, with nothing appended after it.
  EXPECT_EQ(count_of(sig, "Signature is Valid"), 1u) << sig;
  EXPECT_NE(sig.find("Total document signed"), std::string::npos) << sig;
  // qpdf exits with 0 only when it has neither errors nor warnings, so a file that is merely
  // repairable fails too.
  EXPECT_EQ(exit_code_of({"/usr/bin/qpdf", "--check", signed_pdf.string()}), 0);
}

// Signs the same open document twice, once on each page, and compares the rectangle stored in the
// signed file with the box dragged on the page as shown.
TEST_F(Signing, AVisibleBlockCoversTheBoxDraggedOnThePageAsShown) {
  install_identity();
  fs::path pdf = rotated_copy(pdftex_pages(2), dir / "turned.pdf");
  const std::string before = read_file(pdf);
  start({pdf.string()});
  struct Case {
    const char* label;
    int page;
    bool saved_signature;
    std::array<double, 4> user_rect;  // the box dragged below, in PDF user space
  };
  // Dragged from (100, 150) to (340, 230) on the page as shown, in points. pdfTeX's pages
  // start at the origin: upright, user y runs up from the bottom; turned by 90 degrees,
  // shown x is user y and shown y user x.
  std::string size = pdfinfo_field(pdf, "Page size");  // "595.276 x 841.89 pts (A4)"
  // Skipping the three characters of " x " puts stod at "841.89 pts", where it stops at the space.
  // For the upright page the dragged y of 150 to 230 then becomes 841.89 - 230 = 611.89 to 841.89
  // - 150 = 691.89.
  const double height = std::stod(size.substr(size.find(" x ") + 3));
  // The case without a saved signature has to run first: signature.json, once written by the
  // second case, stays in the settings folder and would enable the check box.
  const Case cases[] = {
      {"page turned by 90 degrees", 1, false, {150, 100, 230, 340}},
      {"upright page with the saved signature", 0, true, {100, height - 230, 340, height - 150}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.saved_signature) write_bytes(config_dir() / "signature.json", "[[[0.1,0.2],[0.5,0.9],[0.9,0.3]]]");
    editor().go_to(c.page);
    // The drag is given in coordinates of the page as shown, while digital_sign gets a rectangle
    // in page space, so the turned page needs this conversion.
    Rect dragged = model().rect_to_page(c.page, 100, 150, 340, 230);
    fs::path out = dir / (std::string("block") + std::to_string(c.page) + ".pdf");
    ui->files = {out};
    // Message boxes add up over the loop, so the condition needs the count so far: 0 in the first
    // pass and 1 in the second.
    size_t shown = boxes().size();
    // The script notes 1 if the picture check box is disabled, else 0, before it fills in the
    // password and presses Sign. It is queued before digital_sign, because the dialog has to be
    // answered while that call is under way.
    steps({{idle(".sign", shown), "pe_test::note [.sign.picture instate disabled]; " + std::string(kFillPassword) +
                                      "; .sign.buttons.sign invoke"}});
    editor().digital_sign(dragged);

    EXPECT_EQ(notes().back(), c.saved_signature ? "0" : "1") << "the check box needs a saved signature";
    ASSERT_EQ(boxes().size(), shown + 1);
    const Box result = boxes().back();
    EXPECT_EQ(result.title, "Signed");
    // The signer's name alone, the certificate's whole subject below it.
    EXPECT_TRUE(result.message.starts_with("Signed as Ann Lee\nCertificate: Common Name: Ann Lee, Email Address: "))
        << result;
    // The closing question has no answer queued here; the next test covers a yes.
    EXPECT_TRUE(result.message.ends_with("\nSaved: " + out.string() + "\nTimestamped by " + tsa->url() +
                                         "\n\nOpen the signed file now?"))
        << result;
    expect_poppler_valid(pdfsig_of(out), out);
    Record objects = qpdf_objects(out);
    std::vector<std::array<double, 4>> rects = signature_rects(objects);
    // One rectangle in each file shows that the second signing started from the unsigned document
    // and not from the first signed copy.
    ASSERT_EQ(rects.size(), 1u);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(rects[0][k], c.user_rect[k], 0.5) << k;
    EXPECT_EQ(has_image(objects), c.saved_signature);
  }
  EXPECT_EQ(read_file(pdf), before) << "the document edited is left as it is";
  EXPECT_FALSE(model().dirty());
  // Both suggestions are named after turned.pdf, so that document was still the open one in the
  // second pass. Had block1.pdf taken its place, the second name would differ.
  EXPECT_EQ(ui->suggested, (std::vector<std::string>{"turned_signed.pdf", "turned_signed.pdf"}));
  // The test never typed a reason, so the one stored with the profile is what the dialog offered
  // by itself.
  Record profile = load_profile();
  EXPECT_EQ(profile["pfx"], default_pfx().string());
  EXPECT_EQ(profile["reason"], "I approve this document");
}

// Both passes sign from the menu, with no box dragged. They differ in the certify choice, in
// whether the document has an unsaved edit, and in whether the signed copy is opened afterwards.
TEST_F(Signing, InvisibleAndLockingSignaturesPassPopplerAndTheSignedCopyOpens) {
  install_identity();
  fs::path pdf = copy_in(pdftex_pages(1), "lease.pdf");
  const std::string before = read_file(pdf);
  start({pdf.string()});
  struct Case {
    const char* label;
    const char* certify;
    bool edited;  // an unsaved edit, then "Open the signed file now?" answered yes
    int locked;
  };
  // The edited case comes last because its yes replaces the open document with the signed copy; a
  // pass after it would sign an already locked file.
  const Case cases[] = {
      {"invisible", "No - ordinary signature", false, 0},
      {"locked, with an unsaved edit", "Lock - no changes allowed", true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.edited) menu(".mb.page", "Rotate right");
    fs::path out = dir / (std::string(c.edited ? "edited" : "plain") + "_signed.pdf");
    ui->files = {out};
    size_t shown = boxes().size();
    // The answer is meant for the question in the "Signed" box, the one box each pass is expected
    // to raise.
    if (c.edited) answer({"yes"});
    // The braces preserve the spaces around the reason, so the profile's "Lease of flat 2" further
    // down shows that they were trimmed.
    steps({{idle(".sign", shown), std::string(kFillPassword) +
                                      "; pe_test::fill .sign.reason {  Lease of flat 2 }; "
                                      "pe_test::fill .sign.location Leeds; .sign.certify set {" +
                                      c.certify + "}; .sign.buttons.sign invoke"}});
    menu(".mb.sign", "Sign digitally (invisible)…");

    ASSERT_EQ(boxes().size(), shown + 1) << boxes().back();
    EXPECT_EQ(boxes().back().title, "Signed");
    expect_poppler_valid(pdfsig_of(out), out);
    Record objects = qpdf_objects(out);
    // An ordinary signature adds no /Perms and reads as 0; the lock reads as 1, the DocMDP level
    // that permits no changes.
    EXPECT_EQ(locked_level(objects), c.locked);
    EXPECT_EQ(load_profile()["reason"], "Lease of flat 2");
    EXPECT_EQ(load_profile()["location"], "Leeds");
  }
  // The signed copy holds the edit and replaced the edited document without asking.
  EXPECT_EQ(model().path(), dir / "edited_signed.pdf");
  EXPECT_FALSE(model().dirty());
  EXPECT_EQ(title(), "PDF Editor - edited_signed.pdf");
  // The rotation was never saved to lease.pdf, so finding it in the signed copy shows that signing
  // wrote the document as edited. The source file is compared with its first bytes below.
  std::string info = output_of({"/usr/bin/pdfinfo", "-f", "1", "-l", "1", (dir / "edited_signed.pdf").string()});
  EXPECT_NE(info.find("rot:   90"), std::string::npos) << info;
  EXPECT_EQ(read_file(pdf), before);
}

// One dialog goes through a wrong password, a cancelled pick, an expired certificate and a
// cancelled save. It has to stay open with its values after each of them, until the last step
// cancels it.
TEST_F(Signing, TheSignDialogStaysThroughRefusalsAndKeepsItsValues) {
  install_identity();
  fs::path expired = prepared_pfx(-1);
  fs::path pdf = copy_in(pdftex_pages(1), "lease.pdf");
  start({pdf.string()});
  // Picking: cancelled, the expired file, our own again; then the save dialog cancelled.
  ui->files = {std::nullopt, expired, default_pfx(), std::nullopt};
  // Tcl's list puts braces around a value that has spaces, so the password comes back as {correct
  // horse} while a path without spaces stays bare. The expected notes are written in that form.
  const std::string values =
      "pe_test::note [list [.sign.pfx get] [.sign.pw get] [.sign.reason get] [.sign.location get] "
      "$pe_ui::sign_stamp [.sign.certify get]]";
  // The counts follow the refusals: the wrong password raises box 1, the expired certificate box
  // 2, and the cancelled pick and save raise none. Values are noted at the start of a step, so
  // they show what the step before left behind.
  steps({
      {idle(".sign", 0),
       "pe_test::fill .sign.pw wrong-password; pe_test::fill .sign.reason Lease; pe_test::fill .sign.location Leeds; "
       "set pe_ui::sign_stamp 0; .sign.certify set {Allow form filling only}; .sign.buttons.sign invoke"},
      {idle(".sign", 1), ".sign.pick invoke"},
      {idle(".sign", 1), values + "; .sign.pick invoke"},
      {idle(".sign", 1), std::string(kFillPassword) + "; .sign.buttons.sign invoke"},
      {idle(".sign", 2), values + "; .sign.pick invoke"},
      {idle(".sign", 2), ".sign.buttons.sign invoke"},
      {idle(".sign", 2), values + "; .sign.buttons.cancel invoke"},
  });
  menu(".mb.sign", "Sign digitally (invisible)…");

  EXPECT_EQ(boxes(), (std::vector<Box>{{"Sign", "Could not open the certificate - wrong password?"},
                                       {"Sign", "This certificate has expired. Sign anyway?"}}));
  const std::string own = default_pfx().string(), kept = " {correct horse} Lease Leeds 0 {Allow form filling only}";
  EXPECT_EQ(notes(), (std::vector<std::string>{own + " wrong-password Lease Leeds 0 {Allow form filling only}",
                                               expired.string() + kept, own + kept}));
  EXPECT_EQ(ui->open_kinds, (std::vector<std::string>{"certificate", "certificate", "certificate"}));
  // A single suggestion means that the save dialog came up once, for the valid certificate. The
  // wrong password and the expired certificate stopped the signing before it.
  EXPECT_EQ(ui->suggested, std::vector<std::string>{"lease_signed.pdf"});
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"lease.pdf", "tsa"})) << "nothing signed";
  // The reason was typed but nothing was signed, so it must not reach the stored profile.
  EXPECT_FALSE(load_profile().contains("reason"));

  // The notes themselves hold both passwords, so they have to be emptied before the search or
  // holders_of would report them.
  tcl("set pe_test::notes {}");
  EXPECT_EQ(tcl("winfo exists .sign"), "0");
  for (const char* secret : {"correct horse", "wrong-password"}) {
    EXPECT_EQ(holders_of(secret), "") << secret;
    EXPECT_EQ(status().find(secret), std::string::npos);
  }
}

// There is no install_identity here, so both ways into signing, the dragged box and the menu, meet
// the offer to create a certificate.
TEST_F(Signing, WithoutAnIdentitySigningOffersToMakeOneAndSignsNothing) {
  fs::path pdf = copy_in(pdftex_pages(1), "lease.pdf");
  start({pdf.string()});
  const Box offer{"No certificate", "You don't have a signing certificate yet. Create one now?"};
  answer({"no"});
  editor().digital_sign(Rect{72, 72, 300, 150});
  EXPECT_EQ(boxes(), std::vector<Box>{offer});
  EXPECT_EQ(tcl("winfo exists .create"), "0");

  answer({"yes"});
  // steps takes a Tcl expression as its condition, hence the brackets around the command. Cancel
  // closes the certificate dialog, so no key file may exist afterwards.
  steps({{"[winfo exists .create]", "pe_test::note [.create.country get]; .create.buttons.cancel invoke"}});
  menu(".mb.sign", "Sign digitally (invisible)…");
  // boxes() still holds the offer answered with no, so the second one makes two.
  EXPECT_EQ(boxes(), (std::vector<Box>{offer, offer}));
  EXPECT_EQ(notes(), std::vector<std::string>{"GB"}) << "yes opens the certificate dialog";
  EXPECT_FALSE(fs::exists(default_pfx()));
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"lease.pdf", "tsa"}));
  EXPECT_TRUE(ui->suggested.empty());
}

}  // namespace
}  // namespace oz::test
