// Every test binary runs with HOME and the XDG folders in a fresh temporary folder,
// so no test ever touches the person's real data folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/child_work.h"
#include "tests/support/fixture_cache.h"
#include "tests/support/temp_dir.h"

// Fontconfig keeps what it parsed of its configuration until the process ends (Pango loads it
// on a thread of its own, out of reach of a scoped leak-check pause), and WebKit's own
// allocator keeps its objects in memory the leak checker doesn't scan; neither is a leak of
// ours (the web views' release is checked by their processes ending). libsecret's service,
// connected anew for each call so a restarted keyring is found, leaves GDBus's small objects.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libjavascriptcoregtk-4.1.so\nleak:libsecret-1.so\n";
}

int main(int argc, char** argv) {
  oz::answer_child_job_if_asked(argc, argv);
  // Named before HOME moves, so the producers' files stay in the machine's cache for later runs.
  setenv("ORLENZO_FIXTURE_CACHE", oz::test::fixture_cache_dir().c_str(), 1);
  static oz::test::TempDir home("home");
  setenv("HOME", home.path().c_str(), 1);
  for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
    auto dir = home.path() / (std::string(".") + var);
    std::filesystem::create_directories(dir);
    setenv(var, dir.c_str(), 1);
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
