// The Windows installer's command line, as a stand-in powershell.exe receives it.
#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"
#include "tests/update/update_fixture.h"

namespace oz::update {
namespace {

namespace fs = std::filesystem;

// The script is compared as exact text. It waits up to 60 seconds for process 4242, gives up with
// exit code 1 if that is still running, and only then starts the installer.
TEST(WindowsKind, TheCommandQuotesEveryPathAndReopensOnlyWhenAsked) {
  test::TempDir dir("windows");
  auto copy = test::windows_copy(dir / "app");
  fs::path folder = dir / "Ann's files/updates";
  fs::path installer = folder / "AppSetup-2.0.0.exe";
  // Inside PowerShell's single quotes an apostrophe is written twice. Only this folder's is
  // doubled here, so the temp folder's own path must not contain one.
  std::string doubled = (dir / "Ann''s files/updates").string();
  std::string wait = "Wait-Process -Id 4242 -Timeout 60 -ErrorAction SilentlyContinue; "
                     "if (Get-Process -Id 4242 -ErrorAction SilentlyContinue) { exit 1 }; ";
  std::string run = "Start-Process -FilePath '" + doubled + "/AppSetup-2.0.0.exe' -ArgumentList "
                    "'/SILENT','/SUPPRESSMSGBOXES','/NORESTART','/CLOSEAPPLICATIONS','/UPDATE=1',";
  // The inner double quotes keep a path with a space together, since Start-Process joins its
  // arguments with spaces and adds no quotes.
  std::string log = "'/LOG=\"" + doubled + "/install.log\"'";
  struct Case {
    bool relaunch;
    std::string script;
  } cases[] = {
      {true, wait + run + "'/RELAUNCH=1'," + log},
      {false, wait + run + log},
  };
  for (const auto& c : cases) {
    // Clears the previous case's record; otherwise the wait below would end at once on the old
    // run.
    fs::remove_all(copy.runs);
    fs::create_directories(copy.runs);
    copy.platform->start_installer(installer, folder, 4242, c.relaunch);
    ASSERT_TRUE(test::wait_until([&] { return !test::recorded_runs(copy.runs).empty(); }));
    auto runs = test::recorded_runs(copy.runs);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass",
                                                 "-WindowStyle", "Hidden", "-Command", c.script}))
        << "relaunch " << c.relaunch;
  }
}

TEST(WindowsKind, TheDownloadIsTheInstallerItself) {
  test::TempDir dir("windows");
  auto copy = test::windows_copy(dir / "app");
  EXPECT_EQ(copy.platform->cannot_install(), std::nullopt);
  EXPECT_EQ(copy.platform->download_name("Acme", "2.1"), "AcmeSetup-2.1.exe");
  // The path comes back unchanged: there is nothing to unpack, and the test has put no file there.
  EXPECT_EQ(copy.platform->check_build(dir / "u/AcmeSetup-2.1.exe", "2.1", dir / "u"), dir / "u/AcmeSetup-2.1.exe");
}

}  // namespace
}  // namespace oz::update
