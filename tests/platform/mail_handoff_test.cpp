// The e-mail hand-off's choices, on desktop files written by the test.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/mail_handoff.h"
#include "tests/support/temp_dir.h"

namespace oz {
namespace {

namespace fs = std::filesystem;

TEST(MailHandoff, TheDesktopFileNamesTheProgramAndWhetherItTakesFiles) {
  test::TempDir dir{"mail"};
  fs::create_directories(dir.path() / "b" / "applications");
  // The action group stands first with a Name and Exec of its own, so a reader that took the first
  // match in the file would answer "Write" and "other".
  std::ofstream(dir.path() / "b" / "applications" / "mail.desktop")
      << "[Desktop Action compose]\nName=Write\nExec=other\n[Desktop Entry]\nName=Thunderbird\nExec=/usr/bin/thunderbird %u\n";
  std::ofstream(dir.path() / "b" / "applications" / "web.desktop") << "[Desktop Entry]\nName=Web mail\nExec=firefox %u\n";
  // Folder "a" was never made: the search has to pass over it and find the file under "b".
  std::vector<fs::path> dirs{dir.path() / "a", dir.path() / "b"};
  auto mail = desktop_entry("mail.desktop", dirs);
  ASSERT_TRUE(mail);
  EXPECT_EQ(mail->name, "Thunderbird");
  // Both Exec lines end in %u, so it is the program that decides here, not the placeholder.
  EXPECT_TRUE(attaches_through_xdg_email(*mail));
  EXPECT_FALSE(attaches_through_xdg_email(*desktop_entry("web.desktop", dirs)));
  EXPECT_FALSE(desktop_entry("missing.desktop", dirs));
  EXPECT_FALSE(desktop_entry("../b/applications/mail.desktop", dirs));
}

// Quotes, commas, backslashes, line breaks and relative paths are refused, while spaces, brackets
// and letters beyond ASCII pass. The third path shows why: its quote and comma would end one
// attachment field and begin another.
TEST(MailHandoff, OnlyPathsXdgEmailCantSplitAreHandedOn) {
  struct Case {
    const char* path;
    bool safe;
  } cases[] = {
      {"/home/a/Report (2).pdf", true},
      {"/home/a/Łódź.pdf", true},
      {"/home/a/x',attachment='/r.pdf", false},
      {"/home/a/a,b.pdf", false},
      {"/home/a/a\\b.pdf", false},
      {"/home/a/a\nb.pdf", false},
      {"relative.pdf", false},
  };
  for (const Case& c : cases) EXPECT_EQ(safe_to_hand_on(c.path), c.safe) << c.path;
  // The subject is the file's name without its folder and extension.
  EXPECT_EQ(xdg_email_argv("/home/a/Report.pdf"),
            (std::vector<std::string>{"xdg-email", "--subject", "Report", "--attach", "/home/a/Report.pdf"}));
}

TEST(MailHandoff, TheBlankMessageCarriesTheNameEncoded) {
  // A bare & would begin another field of the mailto address, so it becomes %26, and a space
  // becomes %20.
  EXPECT_EQ(blank_message_address("/d/Tax return 2026 & co.pdf"), "mailto:?subject=Tax%20return%202026%20%26%20co");
  EXPECT_EQ(blank_message_address("/d/Łza.pdf"), "mailto:?subject=%C5%81za");
  EXPECT_EQ(fallback_sentence(false, true), "The file is copied - open your email, start a message and press Ctrl+V to attach it.");
}

}  // namespace
}  // namespace oz
