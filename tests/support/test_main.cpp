// Every test binary runs with HOME and the XDG folders in a fresh temporary folder,
// so no test ever touches the person's real data folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

int main(int argc, char** argv) {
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
