// The daily check, the settings calls and the closing hook against the fake update service,
// on an injected clock; the page calls through the bridge.
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/files.h"
#include "shell/bridge/bridge.h"
#include "shell/files/places.h"
#include "shell/startup/closing.h"
#include "shell/startup/settings.h"
#include "tests/support/fake_update.h"
#include "tests/support/fake_tsa.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"
#include "tests/update/update_fixture.h"
#include "update/update_checks.h"
#include "update/update_part.h"

namespace oz::update {
namespace {

namespace fs = std::filesystem;
using test::FakeUpdate;

constexpr double DAY = 86400;

// Tests move `clock` by hand instead of waiting, and pass the update address through the real
// settings file. That file and the environment outlast a single test, so both are reset around
// each one.
class ChecksTest : public ::testing::Test {
 protected:
  test::TempDir dir{"checks"};
  FakeUpdate site;
  // Seconds, as a double. Whole numbers of this size are held exactly, so stored times can be
  // compared for equality.
  double clock = 1.8e9;

  void SetUp() override {
    // Otherwise the time of the last check, an address or a snooze saved by one test would change
    // the answers in the next.
    fs::remove(settings_file());
    unsetenv("KAVRIN_UPDATE_URL");
  }
  void TearDown() override { unsetenv("KAVRIN_UPDATE_URL"); }

  // The clock is read through `this` at every call, so moving `clock` affects checks that already
  // exist, and the result must not outlive the fixture. The default platform can't install
  // updates, so those tests only see the announcement.
  std::shared_ptr<UpdateChecks> checks(PlatformPtr platform = other_platform(fs::path("/opt/app/app"))) {
    ChecksSetup s;
    s.now = [this] { return clock; };
    s.platform = std::move(platform);
    s.current = "1.0.0";
    s.stem = "App";
    s.folder = dir / "updates";
    return std::make_shared<UpdateChecks>(s);
  }
  // Merges into the saved settings key by key, so an address set later leaves a stored check time
  // or snooze in place.
  static void set(const Record& values) {
    update_settings([&](Record& s) {
      for (const auto& [k, v] : values.items()) s[k] = v;
    });
  }
  void address(const std::string& path) { set({{"update_url", site.url(path)}}); }
  static Record settings() { return load_settings(); }
};

TEST_F(ChecksTest, ANewerVersionWithItsLinkAtMostOnceADay) {
  address("/v/good");
  auto c = checks();
  EXPECT_EQ(c->check(false), Record({{"enabled", true},
                                     {"newer", true},
                                     {"version", "9.0.0"},
                                     {"current", "1.0.0"},
                                     {"url", site.url("/v/notes.html")},
                                     {"notes", "Faster pages."}}));
  EXPECT_EQ(c->link(), site.url("/v/notes.html"));
  EXPECT_EQ(settings()["update_checked"], clock);
  clock += DAY - 1;
  // One second short of a day, so the answer is "skipped" and the request count stays at 1. A
  // forced check ignores the limit.
  EXPECT_EQ(c->check(false), Record({{"enabled", true}, {"newer", false}, {"skipped", true}}));
  EXPECT_EQ(site.requests("/v/good"), 1);
  EXPECT_EQ(c->check(true).value("newer", false), true);
  EXPECT_EQ(site.requests("/v/good"), 2);
  // Now exactly one day after the forced check and 2 * DAY - 1 seconds after the first, so a check
  // is due whichever of them is counted from.
  clock += DAY;
  c->check(false);
  EXPECT_EQ(site.requests("/v/good"), 3);
}

TEST_F(ChecksTest, ABrokenOrUnreachableDocumentIsOfflineAndTriedAgainNextTime) {
  auto c = checks();
  // None of these answers may store a check time. The clock stands still throughout this test, so
  // the good address at the end is asked only because the failures left no trace of a check.
  for (std::string path : {"/v/not-json", "/v/html", "/v/big", "/v/array", "/v/missing"}) {
    address(path);
    EXPECT_EQ(c->check(false), Record({{"enabled", true}, {"newer", false}, {"offline", true}})) << path;
    EXPECT_FALSE(settings().contains("update_checked")) << path;
  }
  set({{"update_url", test::refused_url()}});
  EXPECT_EQ(c->check(false).value("offline", false), true);
  address("/v/good");
  EXPECT_EQ(c->check(false).value("newer", false), true);
}

TEST_F(ChecksTest, ASnoozedVersionStaysQuietForAWeekUnlessForced) {
  address("/v/good");
  auto c = checks();
  ASSERT_TRUE(c->check(false).value("newer", false));
  EXPECT_EQ(c->snooze("9.0.0"), Record({{"ok", true}}));
  EXPECT_EQ(settings()["update_snoozed"], Record({{"version", "9.0.0"}, {"at", clock}}));
  // The steps add up from the snooze: one day here, two days at 9.1.0, seven days less a second
  // for the last quiet check, then eight days less a second. They are at least a day apart, so the
  // daily limit is never what keeps an unforced check quiet.
  clock += DAY;
  // The fallback is the opposite of the expected value, so an answer without the key fails too.
  EXPECT_FALSE(c->check(false).value("newer", true));
  EXPECT_TRUE(c->check(true).value("newer", false));
  clock += DAY;
  site.version = "9.1.0";  // a later version isn't the one put off
  EXPECT_TRUE(c->check(false).value("newer", false));
  // Going back to the snoozed version shows that announcing 9.1.0 in between didn't end the
  // snooze.
  site.version = "9.0.0";
  clock += 5 * DAY - 1;  // still within the week
  EXPECT_FALSE(c->check(false).value("newer", true));
  clock += DAY;
  EXPECT_TRUE(c->check(false).value("newer", false));
}

TEST_F(ChecksTest, TheAddressComesFromTheSettingsTheEnvironmentOrTheBranding) {
  auto c = checks();
  // No address anywhere means that checking is off, without a note. A refused address gives a note
  // as well.
  EXPECT_EQ(c->check(false), Record({{"enabled", false}}));  // the branding names none
  setenv("KAVRIN_UPDATE_URL", site.url("/v/good").c_str(), 1);
  EXPECT_TRUE(c->check(false).value("enabled", false));
  setenv("KAVRIN_UPDATE_URL", "", 1);
  EXPECT_EQ(c->check(true), Record({{"enabled", false}}));
  // Plain http only to this computer, judged on the host, and the settings come first; a
  // refused address says why.
  setenv("KAVRIN_UPDATE_URL", site.url("/v/good").c_str(), 1);
  std::string local = site.url("/v/good");
  local.replace(local.find("127.0.0.1"), 9, "localhost");
  const Record refused = {{"enabled", false},
                          {"note", "Update checks are off: the update address must start with https:// (plain "
                                   "http only to this computer)."}};
  struct Row {
    std::string url;
    bool enabled;
  };
  for (const Row& row : std::vector<Row>{{"http://example.com:80/v.json", false},
                                         {"http://127.0.0.1.evil.test:8080/v.json", false},
                                         {local, true}}) {
    set({{"update_url", row.url}});
    Record answer = c->check(true);
    if (row.enabled)
      EXPECT_TRUE(answer.value("newer", false)) << row.url << answer.dump();
    else
      EXPECT_EQ(answer, refused) << row.url;
    EXPECT_EQ(c->settings_get().value("enabled", !row.enabled), row.enabled) << row.url;
  }
  // Blanks around a pasted address are dropped.
  EXPECT_EQ(update_address(Record({{"update_url", " https://u.example.com/v.json "}})), "https://u.example.com/v.json");
}

TEST_F(ChecksTest, AnInstallationIsReportedOnceWithinThreeDays) {
  // The running version is 1.0.0. A record for "1.0" counts as the same version and is reported as
  // installed, one for 2.0.0 as failed, and one that is four days old is not reported at all.
  struct Case {
    const char* what;
    std::string version;
    double ago;
    Record said;
  } cases[] = {
      {"installed", "1.0", 2 * DAY, {{"updated", "1.0"}, {"updated_notes", "Faster pages."}}},
      {"still the old one", "2.0.0", 2 * DAY, {{"update_failed", "2.0.0"}}},
      {"too long ago", "1.0.0", 4 * DAY, Record::object()},
  };
  auto c = checks();
  for (const auto& k : cases) {
    set({{"update_installing", {{"version", k.version}, {"from", "0.9"}, {"at", clock - k.ago}, {"notes", "Faster pages."}}}});
    // No update address is set, so the answer has checks off and still carries the report. The
    // report doesn't depend on a request to the site.
    Record first = c->check(false);
    Record want = {{"enabled", false}};
    for (const auto& [key, v] : k.said.items()) want[key] = v;
    EXPECT_EQ(first, want) << k.what;
    EXPECT_TRUE(settings()["update_installing"].is_null()) << k.what;
    // The first check has removed the record, so the same news can't be told twice.
    EXPECT_EQ(c->check(false), Record({{"enabled", false}})) << k.what;
  }
}

TEST_F(ChecksTest, OnMacTheMacKeysCountAndOnlyBesideTheirUrl) {
  auto c = checks(mac_platform(dir / "App.app"));
  // This document carries two versions. The Mac keys say 9.0.0 and the plain ones 0.0.1, as the
  // last check of this test shows, so the version in the answer tells which keys were read.
  address("/v/mac");
  Record mac = c->check(true);
  EXPECT_EQ(mac.value("version", ""), "9.0.0");
  EXPECT_EQ(mac.value("url", ""), site.url("/v/notes.html"));
  EXPECT_TRUE(mac.value("newer", false));
  address("/v/mac-no-url");
  // A Mac version without its own address is not offered, and nothing is borrowed from the plain
  // keys to fill the gap.
  EXPECT_EQ(c->check(true).value("newer", true), false);
  // Elsewhere the plain keys count.
  address("/v/mac");
  EXPECT_EQ(checks()->check(true).value("version", ""), "0.0.1");
}

TEST_F(ChecksTest, ANewerBuildIsFetchedByItselfAndInstalledOnceWhenTheAppCloses) {
  // A made-up Windows installation whose powershell only writes down its arguments, so
  // "installing" can be counted without changing anything.
  auto copy = test::windows_copy(dir / "app");
  address("/v/good");
  auto c = checks(copy.platform);
  EXPECT_FALSE(c->on_exit(false));  // no Updater made in this run yet
  // The check returns while the download is still going on, hence "downloading" here and the wait
  // for "ready" below.
  Record first = c->check(false);
  EXPECT_EQ(first.value("auto", false), true);
  EXPECT_EQ(first["update"].value("state", ""), "downloading");
  ASSERT_TRUE(test::wait_until([&] { return c->status().value("state", "") == "ready"; })) << c->status().dump();
  EXPECT_EQ(settings()["update_notes"], "Faster pages.");
  // Well within the day, yet the answer is not "skipped": a build that has been fetched goes on
  // being announced in full.
  clock += 60;
  EXPECT_EQ(c->check(false), Record({{"enabled", true},
                                     {"newer", true},
                                     {"version", "9.0.0"},
                                     {"current", "1.0.0"},
                                     {"url", ""},
                                     {"notes", "Faster pages."},
                                     {"auto", true},
                                     {"update", {{"state", "ready"}, {"version", "9.0.0"}}}}));
  // Turning automatic updates off keeps a ready build from being installed at closing, and turning
  // them on again makes it count without another download.
  EXPECT_EQ(c->settings_set(false).value("auto", true), false);
  EXPECT_FALSE(c->on_exit(false));
  c->settings_set(true);
  EXPECT_TRUE(c->on_exit(false));
  // The call before has already started the installer, so a second closing call must decline.
  EXPECT_FALSE(c->on_exit(true));
  // This record is what the next start reads to report success or failure, so it has to hold the
  // target version, the time and the notes.
  EXPECT_EQ(settings()["update_installing"],
            Record({{"version", "9.0.0"}, {"from", "1.0.0"}, {"at", clock}, {"notes", "Faster pages."}}));
  // The installer runs as a separate process, so its record may appear a little later.
  ASSERT_TRUE(test::wait_until([&] { return test::recorded_runs(copy.runs).size() == 1; }));
}

// A window that counts its questions.
struct AskingWindow : PageWindow {
  std::atomic<int> asked{0};
  void callback(const std::string&, const Record&) override {}
  std::vector<fs::path> open_dialog(const std::vector<FileFilter>&, bool) override { return {}; }
  std::optional<fs::path> save_dialog(const fs::path&, const std::string&, const std::vector<FileFilter>&) override {
    return std::nullopt;
  }
  std::optional<fs::path> folder_dialog() override { return std::nullopt; }
  bool ask_yes_no(const std::string&, const std::string&) override {
    ++asked;
    return true;
  }
};

TEST_F(ChecksTest, RestartNowStartsTheInstallerAndClosesWithoutAskingAgain) {
  auto copy = test::windows_copy(dir / "app");
  address("/v/good");
  auto c = checks(copy.platform);
  Bridge bridge;
  add_update_part(bridge, c);
  auto window = std::make_shared<AskingWindow>();
  bridge.set_window(window);
  // Atomic, and waited for below, because the quit hook need not run on the test's own thread or
  // before the call returns.
  std::atomic<int> quits{0};
  bridge.hooks.quit = [&] { ++quits; };
  c->check(false);
  ASSERT_TRUE(test::wait_until([&] { return c->status().value("state", "") == "ready"; }));
  EXPECT_EQ(*bridge.call_by_name("update_restart", Record::array()), Record({{"ok", true}}));
  ASSERT_TRUE(test::wait_until([&] { return quits == 1; }));
  // Should the window still ask as it closes, no second installer starts.
  EXPECT_TRUE(confirm_close(bridge));
  // The window says yes to everything, so `confirm_close` would be true after a question as well.
  // Only the count shows that nothing was asked.
  EXPECT_EQ(window->asked, 0);
  ASSERT_TRUE(test::wait_until([&] { return test::recorded_runs(copy.runs).size() == 1; }));
  // The last argument recorded is the command, which must tell the installer to open the app again
  // afterwards.
  EXPECT_EQ(test::recorded_runs(copy.runs)[0].back().find("'/RELAUNCH=1'") != std::string::npos, true);
  // Takes the window off the bridge before either of them goes out of scope.
  bridge.set_window(nullptr);
}

TEST_F(ChecksTest, ThePageCallsRefuseWrongKindsAndSaveNothing) {
  Bridge bridge;
  add_update_part(bridge, checks());
  auto call = [&](const std::string& name, Record args) { return *bridge.call_by_name(name, args); };
  const std::string flag = "argument 1 must be true or false";
  // The flag calls must give the exact sentence. For the snooze calls any error text will do.
  struct Row {
    std::string name;
    Record args;
    std::string error;  // empty: any sentence
  };
  // The number 1 and the text "true" are not converted to a boolean, and a missing argument is
  // refused like a wrong one.
  for (const Row& row : std::vector<Row>{{"update_settings_set", {"yes"}, flag},
                                         {"update_settings_set", {1}, flag},
                                         {"update_settings_set", Record::array(), flag},
                                         {"update_check", {1}, flag},
                                         {"update_check", {"true"}, flag},
                                         {"update_snooze", {5}, ""},
                                         {"update_snooze", Record::array(), ""}}) {
    Record r = call(row.name, row.args);
    ASSERT_TRUE(r.contains("error") && r["error"].is_string()) << row.name << " " << row.args.dump();
    if (!row.error.empty()) {
      EXPECT_EQ(r["error"], row.error) << row.name << " " << row.args.dump();
    }
  }
  // Has to come before the valid call below, which may write the file. `SetUp` removed it, so
  // finding it here would mean that a refused call had saved something.
  EXPECT_FALSE(fs::exists(settings_file()));
  // The choice is accepted even where updates can't be installed, and the answer says why they
  // can't.
  EXPECT_EQ(call("update_settings_set", {false}), Record({{"auto", false},
                                                          {"possible", false},
                                                          {"why", "this system isn't supported"},
                                                          {"current", "1.0.0"},
                                                          {"update", {{"state", "idle"}}},
                                                          {"enabled", false}}));
  EXPECT_EQ(call("update_restart", Record::array()), Record({{"error", "The new version isn't ready yet."}}));
  EXPECT_EQ(call("update_open_link", Record::array()),
            Record({{"error", "There's no page about the new version to open."}}));
  // Closing is announced through a hook only, so the page can't start an installation by calling
  // it by name.
  EXPECT_FALSE(bridge.has_call("update_on_exit"));
  EXPECT_FALSE(bridge.hooks.update_on_exit(false));
}

}  // namespace
}  // namespace oz::update
