// The Updater against the fake update service, as a Windows copy put there by its installer
// (the installer a stand-in PowerShell that records what it was asked to run).
#include <gtest/gtest.h>

#include <thread>

#include "base/files.h"
#include "tests/support/fake_update.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"
#include "tests/update/update_fixture.h"
#include "update/download.h"
#include "update/tidy.h"
#include "update/updater.h"

namespace oz::update {
namespace {

namespace fs = std::filesystem;
using test::FakeUpdate;
using test::TempDir;

// Each test gets its own temp folder, service and Windows copy. The members are built in this
// order because copy and folder derive their paths from dir. The update folder is only named here,
// not created, so a test can tell whether the Updater made it.
class UpdaterTest : public ::testing::Test {
 protected:
  TempDir dir{"updater"};
  FakeUpdate site;
  test::WindowsCopy copy = test::windows_copy(dir / "app");
  fs::path folder = dir / "updates";

  // Several Updaters made in one test share the folder and the copy, which is how a restart of the
  // app is played. A different current version plays a restart after an update.
  std::unique_ptr<Updater> make(double idle = 30, std::string current = "1.0.0") {
    return std::make_unique<Updater>(UpdaterSetup{current, copy.platform, folder, "App", idle});
  }
  // The digest and size are those of the good file whichever download is named, so "half" or
  // "other" contradicts its own record and has to be caught by the Updater.
  Record info(const std::string& download, const std::string& version = "9.0.0") {
    return {{"version", version}, {"file", site.url("/d/" + download)}, {"sha256", site.sha256()}, {"size", site.size()}};
  }
  // Waits for the download thread to finish. A time-out is recorded as a failure but doesn't end
  // the test; the caller then gets the unfinished state.
  static Record settled(Updater& u) {
    EXPECT_TRUE(test::wait_until([&] {
      std::string s = u.status().value("state", "");
      return s != "downloading" && s != "checking";
    }));
    return u.status();
  }
  // Matches info()'s default version; a record with another version would be saved under another
  // name.
  fs::path target() const { return folder / "AppSetup-9.0.0.exe"; }
};

// Each case spoils one field of a good record, so the refusal comes from that field alone.
TEST_F(UpdaterTest, NoUsableFileIsUnavailableAndFetchesNothing) {
  auto u = make();
  struct Case {
    const char* what;
    std::function<void(Record&)> change;
    std::string why;
  } cases[] = {
      {"plain http elsewhere", [](Record& i) { i["file"] = "http://example.com:80/AppSetup.exe"; }, NO_FILE},
      {"http to a look-alike host", [](Record& i) { i["file"] = "http://127.0.0.1.evil.test:8080/d"; }, NO_FILE},
      {"size 0", [](Record& i) { i["size"] = 0; }, NO_FILE},
      {"over the largest", [](Record& i) { i["size"] = MAX_BYTES + 1; }, NO_FILE},
      {"size as text", [](Record& i) { i["size"] = "300000"; }, NO_FILE},
      {"63-digit digest", [](Record& i) { i["sha256"] = i["sha256"].get<std::string>().substr(1); }, NO_FILE},
      {"a version that leads out of the folder", [](Record& i) { i["version"] = "9/../../x"; }, NO_FILE},
      {"no version", [](Record& i) { i.erase("version"); }, NO_FILE},
      {"not newer", [](Record& i) { i["version"] = "1.0"; }, "not newer"},
  };
  for (const auto& c : cases) {
    // A new record each round, since change edits it in place. Dropping the first of 64 digits
    // leaves a 63-digit digest, and 1.0 is not newer than the running 1.0.0 because a missing part
    // counts as 0.
    Record i = info("good");
    c.change(i);
    EXPECT_EQ(u->start(i), Record({{"state", "unavailable"}, {"why", c.why}})) << c.what;
  }
  // A refusal is only the answer to that call: the one Updater used for all cases is still idle
  // afterwards.
  EXPECT_EQ(u->status(), Record({{"state", "idle"}}));
  EXPECT_EQ(site.requests(), 0);
  EXPECT_FALSE(fs::exists(folder));
}

// The record offered is a good one, so the reason given must come from the platform. It is checked
// before anything is fetched.
TEST_F(UpdaterTest, ACopyThatCantReplaceItselfNeverDownloads) {
  struct Case {
    PlatformPtr platform;
    std::string why;
  } cases[] = {
      {other_platform(copy.exe), "this system isn't supported"},
      {other_platform(std::nullopt), "not a built app (a dev run)"},
      {windows_platform(dir / "portable/App.exe"), "not installed by the installer (the portable copy)"},
      {mac_platform(fs::path("/Users/ann/Downloads/AppTranslocation/1A2B/d/App.app")),
       "opened straight from Downloads (macOS runs it from a hidden copy) - drag it to Applications"},
      {mac_platform(fs::path("/Volumes/App/App.app")), "running from the disk image or another disk"},
  };
  for (const auto& c : cases) {
    // Built directly because make() always uses the installed copy's platform.
    Updater u(UpdaterSetup{"1.0.0", c.platform, folder, "App", 30});
    EXPECT_EQ(u.possible(), std::make_pair(false, c.why));
    EXPECT_EQ(u.start(info("good")), Record({{"state", "unavailable"}, {"why", c.why}}));
  }
  EXPECT_EQ(site.requests(), 0);
}

TEST_F(UpdaterTest, AGoodDownloadIsCheckedAndWaitsToBeInstalled) {
  auto u = make();
  Record first = u->start(info("good"));
  // The answer describes the download as it begins, so done is 0 even if the thread is already
  // receiving bytes.
  EXPECT_EQ(first, Record({{"state", "downloading"}, {"version", "9.0.0"}, {"done", 0}, {"total", site.size()}}));
  EXPECT_EQ(settled(*u), Record({{"state", "ready"}, {"version", "9.0.0"}}));
  EXPECT_EQ(fs::file_size(target()), site.size());
  EXPECT_EQ(sha256_of_file(target()), site.sha256());
  // The bytes are collected under the .part name; once the checks pass, only the final name may
  // remain.
  EXPECT_FALSE(fs::exists(target().string() + ".part"));
  // This file is what a later run's startup() goes by. For Windows, install and file are the same
  // path, because the download is itself the installer.
  Record ready = Record::parse(read_file(folder / "ready.json"));
  EXPECT_EQ(ready, Record({{"version", "9.0.0"},
                           {"sha256", site.sha256()},
                           {"kind", "windows"},
                           {"install", target().string()},
                           {"file", target().string()}}));
  EXPECT_EQ(u->ready(), ready);
  // Asked again for the same version: answered as it stands, nothing fetched again.
  EXPECT_EQ(u->start(info("good")), Record({{"state", "ready"}, {"version", "9.0.0"}}));
  EXPECT_EQ(site.requests("/d/good"), 1);
}

TEST_F(UpdaterTest, ABadDownloadFailsAndLeavesNothingToInstall) {
  struct Case {
    const char* download;
    std::string error;
    bool part_left;
  } cases[] = {
      {"more", "the download is bigger than the relay said", true},
      {"half", "the download stopped early (150000 of 300000 bytes)", true},
      {"other", "the download doesn't match its SHA-256 - not installing it", false},
      {"redirect", "the download failed: ", false},
      {"missing", "the download failed (HTTP 404)", false},
  };
  // Each case has a new Updater but the same folder and target name. The .part left by "half" is
  // therefore still there when "other" starts, and must be gone when that one ends.
  for (const auto& c : cases) {
    auto u = make();
    u->start(info(c.download));
    Record state = settled(*u);
    EXPECT_EQ(state.value("state", ""), "failed") << c.download;
    // rfind from position 0 tests for a prefix. The redirect case needs this, as the text after
    // its colon is not fixed here.
    EXPECT_EQ(state.value("error", "").rfind(c.error, 0), 0u) << c.download << ": " << state.dump();
    EXPECT_FALSE(u->ready()) << c.download;
    EXPECT_FALSE(fs::exists(folder / "ready.json")) << c.download;
    EXPECT_FALSE(fs::exists(target())) << c.download;
    // A transfer that breaks off over its size, too long or too short, leaves its .part behind; a
    // complete file with the wrong digest does not.
    EXPECT_EQ(fs::exists(target().string() + ".part"), c.part_left) << c.download;
  }
  // Plain http is never followed, even to the same service.
  EXPECT_EQ(site.requests("/d/good"), 0);
}

TEST_F(UpdaterTest, AStalledDownloadFailsAtTheIdleLimit) {
  // The service sends 1000 bytes and then goes silent, so half a second is enough. The error gives
  // both the shortfall and its cause.
  auto u = make(0.5);
  u->start(info("stall"));
  Record state = settled(*u);
  EXPECT_EQ(state.value("error", ""),
            "the download stopped early (1000 of 300000 bytes): the answer stopped arriving: no answer within the time-out");
}

TEST_F(UpdaterTest, AskingAgainDuringADownloadStartsNoSecondOne) {
  // The idle limit of 30 keeps the stalled download running through the calls below. As a local, u
  // is destroyed before the fixture's service and folder.
  auto u = make();
  Record first = u->start(info("stall"));
  // Without this wait the request counts at the end could be read before the thread has reached
  // the service.
  ASSERT_TRUE(test::wait_until([&] { return site.requests("/d/stall") == 1; }));
  EXPECT_EQ(u->start(info("stall")).value("version", ""), "9.0.0");
  EXPECT_EQ(u->start(info("stall")).value("state", ""), "downloading");
  // Another version while the thread still runs: the running one's state.
  EXPECT_EQ(u->start(info("good", "9.1.0")).value("version", ""), "9.0.0");
  EXPECT_EQ(site.requests("/d/stall"), 1);
  EXPECT_EQ(site.requests("/d/good"), 0);
}

TEST_F(UpdaterTest, AtStartOnlyAnUntouchedBuildIsReadyAgain) {
  {
    auto u = make();
    u->start(info("good"));
    ASSERT_EQ(settled(*u).value("state", ""), "ready");
  }
  {
    // This Updater has no memory of the download; what it knows comes from the folder, through
    // startup().
    auto again = make();
    again->startup();
    EXPECT_EQ(again->status(), Record({{"state", "ready"}, {"version", "9.0.0"}}));
    EXPECT_TRUE(again->ready());
  }
  // The waiting installer changed since it was checked: tidied away, never run.
  std::string bytes = read_file(target());
  // Flipping one bit keeps the size at 300000 bytes, so only the digest can show the change.
  bytes[1000] ^= 1;
  write_file(target(), bytes);
  auto tampered = make();
  tampered->startup();
  EXPECT_EQ(tampered->status(), Record({{"state", "idle"}}));
  EXPECT_FALSE(tampered->ready());
  EXPECT_FALSE(tampered->install_on_exit(4242, false));
  EXPECT_FALSE(fs::exists(target()));
  EXPECT_FALSE(fs::exists(folder / "ready.json"));
  EXPECT_TRUE(test::recorded_runs(copy.runs).empty());
}

TEST_F(UpdaterTest, AtStartAnInstalledVersionIsTidiedAway) {
  {
    auto u = make();
    u->start(info("good"));
    ASSERT_EQ(settled(*u).value("state", ""), "ready");
  }
  test::write_bytes(folder / "install.log", "updated\n");
  // The waiting build is 9.0.0 and the running version is written 9.0. They are equal as numbers
  // though not as text, so the build counts as installed.
  auto now_running = make(30, "9.0");
  now_running->startup();
  EXPECT_FALSE(now_running->ready());
  EXPECT_FALSE(fs::exists(target()));
  EXPECT_FALSE(fs::exists(folder / "ready.json"));
  // The log outlives the tidying, so the record of the last install can still be read.
  EXPECT_TRUE(fs::exists(folder / "install.log"));
}

TEST(UpdateTidy, KeepsOnlyTheNamesOfTheKeptVersion) {
  TempDir dir("tidy");
  fs::path f = dir.path();
  // The near misses matter: 1.2.1 begins with the kept 1.2 and 11.2 contains it, so matching by
  // prefix or substring would keep too much.
  for (const char* name : {"AppSetup-1.2.exe", "AppSetup-1.2.1.exe", "AppSetup-11.2.exe", "AppSetup-1.2.exe.part",
                           "install.log", "install.sh"})
    test::write_bytes(f / name, "x");
  fs::create_directories(f / "1.2/App.app");
  fs::create_directories(f / "1.2.1/App.app");
  test::write_bytes(f / "ready.json", R"({"version": "1.2.1"})");
  // ready.json names 1.2.1 rather than the kept version, so it goes as well.
  tidy_folder(f, "1.2", {"AppSetup-1.2.exe", "1.2"});
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(f)) left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"AppSetup-1.2.exe", "1.2", "install.log"}));
  // With no version to keep, the listed names protect nothing and only the log stays.
  tidy_folder(f, std::nullopt, {"AppSetup-1.2.exe", "1.2"});
  left.clear();
  for (const auto& e : fs::directory_iterator(f)) left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"install.log"}));
}

TEST_F(UpdaterTest, InstallingOnExitStartsOneInstallerPerRun) {
  auto u = make();
  EXPECT_FALSE(u->install_on_exit(4242, false));  // nothing ready yet
  u->start(info("good"));
  ASSERT_EQ(settled(*u).value("state", ""), "ready");
  std::atomic<int> started{0};
  std::vector<std::thread> closing;
  // Four threads race to start the installer. Each true adds 1, so started counts the calls that
  // were accepted.
  for (int i = 0; i < 4; ++i) closing.emplace_back([&] { started += u->install_on_exit(4242, false); });
  for (auto& t : closing) t.join();
  EXPECT_EQ(started, 1);
  // A later call is refused too, even when it asks for a relaunch the first did not.
  EXPECT_FALSE(u->install_on_exit(4242, true));
  // The installer is a process of its own, so its record can appear after install_on_exit has
  // returned.
  ASSERT_TRUE(test::wait_until([&] { return !test::recorded_runs(copy.runs).empty(); }));
  auto runs = test::recorded_runs(copy.runs);
  ASSERT_EQ(runs.size(), 1u);
  // The last argument is the script, which must name the file that was checked.
  EXPECT_NE(runs[0].back().find(target().string()), std::string::npos);
}

}  // namespace
}  // namespace oz::update
