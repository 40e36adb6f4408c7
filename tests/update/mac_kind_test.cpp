// The macOS kind against stand-ins: disk images as tar files that a stand-in hdiutil unpacks,
// ditto a copy, codesign reading each bundle's team and signature marks.
#include <gtest/gtest.h>

#include "base/files.h"
#include "tests/support/fake_update.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"
#include "tests/update/update_fixture.h"
#include "update/updater.h"

namespace oz::update {
namespace {

namespace fs = std::filesystem;
using test::Bundle;

class MacKindTest : public ::testing::Test {
 protected:
  test::TempDir dir{"mac"};
  SystemTools tools = test::mac_tools(dir / "tools");
  fs::path folder = dir / "updates";
  fs::path running = test::make_bundle(dir / "Applications", "App.app", Bundle{});

  PlatformPtr kind(const fs::path& app) const { return mac_platform(app, tools); }
  // With the default name a second call writes over the first image, so only one image at a time
  // lies in the folder.
  fs::path image(const std::vector<std::pair<std::string, Bundle>>& apps, const std::string& name = "App-2.0.0.dmg") {
    fs::create_directories(folder);
    test::make_image(folder / name, apps);
    return folder / name;
  }
};

// Returns a build that passes. `change` then spoils one trait, so a refusal can only come from
// that trait. "2.0" also shows that a missing last part counts as zero when compared with 2.0.0.
Bundle newer(std::function<void(Bundle&)> change = {}) {
  Bundle b;
  b.version = "2.0";  // announced as 2.0.0
  if (change) change(b);
  return b;
}

TEST_F(MacKindTest, TheOneAppIsCopiedOutAndMatchesTheRunningOne) {
  fs::path dmg = image({{"App.app", newer()}});
  fs::path bundle = kind(running)->check_build(dmg, "2.0.0", folder);
  // The copy goes into a folder named after the version. The image also holds a link to
  // /Applications, which must not be counted as a second app.
  EXPECT_EQ(bundle, folder / "2.0.0/App.app");
  EXPECT_EQ(read_file(bundle / "Contents/MacOS/App"), "app 2.0");
}

TEST_F(MacKindTest, EachMismatchGivesItsReasonAndLeavesNoCopy) {
  // The signature reason quotes the path inside the updates folder, so the copy is what gets
  // verified. In the last case no team is recorded at all, which is reported as "nobody".
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, Bundle>> apps;
    std::string reason;
  } cases[] = {
      {"two apps", {{"App.app", newer()}, {"Helper.app", newer()}}, "expected one app on the disk image, found 2"},
      {"another app", {{"App.app", newer([](Bundle& b) { b.id = "com.other.app"; })}},
       "it's a different app (com.other.app)"},
      {"another version", {{"App.app", newer([](Bundle& b) { b.version = "2.1"; })}}, "it says version 2.1, not 2.0.0"},
      {"a broken signature", {{"App.app", newer([](Bundle& b) { b.bad_signature = true; })}},
       "its signature doesn't verify: " + (folder / "2.0.0/App.app").string() +
           ": invalid signature (code or signature have been modified)"},
      {"another team", {{"App.app", newer([](Bundle& b) { b.team = "TEAM2"; })}},
       "it's signed by a different developer (TEAM2)"},
      {"no team", {{"App.app", newer([](Bundle& b) { b.team = ""; })}}, "it's signed by a different developer (nobody)"},
  };
  for (const auto& c : cases) {
    fs::path dmg = image(c.apps);
    try {
      kind(running)->check_build(dmg, "2.0.0", folder);
      ADD_FAILURE() << c.what << " passed";
    } catch (const BuildRefused& e) {
      EXPECT_EQ(e.what(), c.reason) << c.what;
    }
    // The copy is made before most of these checks, so a refusal has to remove the whole version
    // folder again.
    EXPECT_FALSE(fs::exists(folder / "2.0.0")) << c.what;
  }
}

TEST_F(MacKindTest, AnImageThatWontOpenOrACopyWithoutATeam) {
  fs::create_directories(folder);
  test::write_bytes(folder / "App-2.0.0.dmg", "not a disk image");
  try {
    kind(running)->check_build(folder / "App-2.0.0.dmg", "2.0.0", folder);
    ADD_FAILURE() << "a broken image passed";
  } catch (const BuildRefused& e) {
    EXPECT_STREQ(e.what(), "the disk image wouldn't open: hdiutil: attach failed - image not recognized");
  }
  fs::path unsigned_copy = test::make_bundle(dir / "Unsigned", "App.app", Bundle{.team = ""});
  try {
    // The image itself is good, so the refusal can only come from the running copy having no team.
    kind(unsigned_copy)->check_build(image({{"App.app", newer()}}), "2.0.0", folder);
    ADD_FAILURE() << "an unsigned copy matched";
  } catch (const BuildRefused& e) {
    EXPECT_STREQ(e.what(), "this copy isn't signed by a developer, so an update can't be matched to it");
  }
}

TEST_F(MacKindTest, OnlyAGoodImageIsMarkedReady) {
  struct Case {
    Bundle app;
    // The bad image goes first. Both rounds share `folder`, and the checks after the loop read
    // what the good one left there.
    std::string state;
  } cases[] = {{newer([](Bundle& b) { b.team = "TEAM2"; }), "failed"}, {newer(), "ready"}};
  for (const auto& c : cases) {
    test::TempDir made("dmg");
    test::make_image(made / "App.dmg", {{"App.app", c.app}});
    test::FakeUpdate site(0, read_file(made / "App.dmg"));
    Updater u(UpdaterSetup{"1.0.0", kind(running), folder, "App", 30});
    // The checksum and size fit the image in both rounds, so the download succeeds and only the
    // team decides the outcome.
    u.start({{"version", "2.0.0"}, {"file", site.url("/d/good")}, {"sha256", site.sha256()}, {"size", site.size()}});
    // Waiting for either end state lets a wrong outcome show up at once with its status, not as a
    // timeout.
    ASSERT_TRUE(test::wait_until([&] {
      std::string s = u.status().value("state", "");
      return s == "ready" || s == "failed";
    }));
    EXPECT_EQ(u.status().value("state", ""), c.state) << u.status().dump();
    EXPECT_EQ(fs::exists(folder / "ready.json"), c.state == "ready");
    EXPECT_EQ(bool(u.ready()), c.state == "ready");
    EXPECT_EQ(fs::exists(folder / "2.0.0/App.app"), c.state == "ready");
  }
  // `install` names the copied bundle that will be put in place, and `file` the downloaded image
  // it came from.
  Record ready = Record::parse(read_file(folder / "ready.json"));
  EXPECT_EQ(ready["kind"], "mac");
  EXPECT_EQ(ready["install"], (folder / "2.0.0/App.app").string());
  EXPECT_EQ(ready["file"], (folder / "App-2.0.0.dmg").string());
}

}  // namespace
}  // namespace oz::update
