// The signing identity from the Sign menu: the create dialog and its refusals, sharing the
// certificate, the trusted-certificates folder and the help.
#include "base/files.h"
#include "shell/files/places.h"
#include "signing/identity.h"
#include "tests/desktop_editor/signing_fixture.h"
#include "tests/tools/tool_fixtures.h"

namespace oz::test {
namespace {

namespace fs = std::filesystem;

using Certificates = SigningWindow;

// Presses Create four times on one dialog, which has to stay open through mismatched passwords, a
// missing name and a declined replacement, and close only after the certificate is made.
TEST_F(Certificates, CreateKeepsTheDialogUntilTheIdentityIsMade) {
  save_profile({{"name", "Ann Lee"}, {"email", "ann@example.org"}});
  install_identity();
  // In the order the boxes appear: ok to the mismatch, yes to replacing and ok to the missing
  // name, no to replacing, then yes and ok to the finished certificate.
  answer({"ok", "yes", "ok", "no", "yes", "ok"});
  // The number in each idle() is the count of boxes brought up by the steps before it: 1 after the
  // mismatch, 3 after the replace question and the missing name, 4 after the refusal. Adding or
  // dropping a box shifts these numbers, the answers and the expected list together.
  steps({
      {idle(".create", 0),
       "pe_test::note [list [.create.name get] [.create.email get] [.create.org get] [.create.country get]]; "
       "pe_test::note [.create.note cget -text]; "
       "pe_test::fill .create.pw {new secret 1}; pe_test::fill .create.pw2 {new secret 2}; "
       ".create.buttons.create invoke"},
      {idle(".create", 1), "pe_test::fill .create.pw2 {new secret 1}; pe_test::fill .create.name {}; "
                           ".create.buttons.create invoke"},
      {idle(".create", 3), "pe_test::fill .create.name {Bea Holm}; pe_test::fill .create.country NO; "
                           ".create.buttons.create invoke"},
      {idle(".create", 4), ".create.buttons.create invoke"},
  });
  menu(".mb.sign", "Create my certificate…");

  const Box replace{"Replace certificate?",
                    "You already have a certificate. Replace it?\n(Documents signed with the old one stay valid, but "
                    "recipients will need your new .cer.)"};
  // The replace question comes after the password check but before the name check, which is why
  // the second press brings up two boxes.
  EXPECT_EQ(boxes(), (std::vector<Box>{
                         {"Certificate", "Passwords don't match."},
                         replace,
                         {"Certificate", "A name is required for the certificate."},
                         replace,
                         replace,
                         {"Certificate created",
                          "Certificate: " + default_pfx().string() + "\nShareable copy: " + default_cer().string() +
                              "\n\nSend the .cer to people who receive your signed PDFs so their viewer can show "
                              "the signature as trusted."},
                     }));
  // The first note is a Tcl list of the fields as the dialog opened: the name is braced for its
  // space, {} is the empty organisation, and GB appears although the profile saved above gives no
  // country.
  EXPECT_EQ(notes(), (std::vector<std::string>{"{Ann Lee} ann@example.org {} GB",
                                               "Saved to " + default_pfx().string() +
                                                   "\nA shareable .cer is written beside it. Valid 5 years."}));
  EXPECT_EQ(tcl("winfo exists .create"), "0");
  // Reading the file with the new password and finding the new name shows that it no longer holds
  // the identity installed at the start.
  Record info = certificate_info(default_pfx(), "new secret 1");
  EXPECT_NE(info["subject"].get<std::string>().find("Bea Holm"), std::string::npos) << info;
  Record profile = load_profile();
  EXPECT_EQ(profile["name"], "Bea Holm");
  EXPECT_EQ(profile["country"], "NO");
  EXPECT_EQ(profile["pfx"], default_pfx().string());
  tcl("set pe_test::notes {}");
  EXPECT_EQ(holders_of("new secret"), "");
  EXPECT_EQ(status().find("secret"), std::string::npos);
}

TEST_F(Certificates, TheCertificateIsSharedAndTheTrustedFolderOpensInTheDesktop) {
  const Box none{"Certificate", "No certificate yet - use Sign > Create my certificate."};
  menu(".mb.sign", "Export my certificate (.cer) to share…");
  EXPECT_EQ(boxes(), std::vector<Box>{none});
  // Without a certificate the entry stops at its message, before any file name is suggested.
  EXPECT_TRUE(ui->suggested.empty());

  install_identity();
  ui->files = {dir / "to share.cer"};
  menu(".mb.sign", "Export my certificate (.cer) to share…");
  EXPECT_EQ(ui->suggested, std::vector<std::string>{"my_certificate.cer"});
  EXPECT_EQ(read_file(dir / "to share.cer"), read_file(default_cer()));
  EXPECT_EQ(status(), "Certificate exported to " + (dir / "to share.cer").string());

  // xdg-open stands in for the desktop: it writes down what it was asked to open.
  fs::create_directories(dir / "bin");
  fs::path opened = dir / "bin" / "opened.txt";
  write_script(dir / "bin" / "xdg-open", "printf '%s\\n' \"$1\" >> '" + opened.string() + "'\n");
  OnPath path(dir / "bin");
  // The folder has to be missing here, or the check after the menu would not show that the entry
  // creates it.
  ASSERT_FALSE(fs::exists(trusted_dir()));
  menu(".mb.sign", "Open trusted-certificates folder");
  EXPECT_TRUE(fs::is_directory(trusted_dir()));
  // The script can still be running when the menu call returns. Waiting for the file alone is not
  // enough, because the shell creates it empty before printf writes the line.
  ASSERT_TRUE(wait_until([&] { return fs::exists(opened) && !read_file(opened).empty(); }));
  EXPECT_EQ(read_file(opened), trusted_dir().string() + "\n");

  menu(".mb.sign", "About digital signatures");
  menu(".mb.help", "About digital signatures");
  std::vector<Box> shown = boxes();
  // boxes() still holds the message from the start at index 0; 1 and 2 are the help from the Sign
  // and Help menus, which must be the same.
  ASSERT_EQ(shown.size(), 3u);
  for (size_t i : {1u, 2u}) {
    EXPECT_EQ(shown[i].title, "Digital signatures");
    EXPECT_TRUE(shown[i].message.starts_with("A digital signature is a cryptographic seal, not a picture."))
        << shown[i];
  }
  EXPECT_EQ(shown[1], shown[2]);

  menu(".mb.sign", "Sign digitally (visible block)…");
  // The tool is kept both in the editor's state and in a Tcl variable for the toolbar, and a
  // choice from the menu must reach both.
  EXPECT_EQ(editor().state().tool, "dsign");
  EXPECT_EQ(tcl("set pe_ui::tool"), "dsign") << "the toolbar shows the tool chosen";
}

}  // namespace
}  // namespace oz::test
