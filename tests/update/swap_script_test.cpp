// The macOS swap script run for real by /bin/sh, with folders standing for the bundles and a
// sleeping child standing for the app that has to quit first.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "base/files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"
#include "tests/update/update_fixture.h"
#include "tools/child_process.h"
#include "update/swap_script.h"

// POSIX leaves it to the program to declare this variable, and it must be declared outside the
// namespaces to mean the global one.
extern char** environ;

namespace oz::update {
namespace {

namespace fs = std::filesystem;

// The caller has to collect the child with `waitpid`. A null `arg` simply ends the argument list
// early. The casts are there because `posix_spawn` takes non-const pointers, though it leaves the
// strings alone.
pid_t spawn(const char* program, const char* arg) {
  pid_t pid = -1;
  char* argv[] = {const_cast<char*>(program), const_cast<char*>(arg), nullptr};
  posix_spawn(&pid, program, nullptr, nullptr, argv, environ);
  return pid;
}

// A bundle is just a folder with a `version` file here, so reading that file at the app's path
// tells which of the two is in place. `old` is where the script keeps the previous app during the
// swap.
class SwapScriptTest : public ::testing::Test {
 protected:
  test::TempDir dir{"swap"};
  SystemTools tools = test::mac_tools(dir / "tools");
  fs::path app = dir / "Applications/App.app";
  fs::path updates = dir / "updates";
  fs::path fresh = updates / "2.0.0/App.app";
  fs::path old = updates / "old-App.app";

  void SetUp() override {
    fs::create_directories(app);
    test::write_bytes(app / "version", "1.0.0");
    fs::create_directories(fresh);
    test::write_bytes(fresh / "version", "2.0.0");
  }
  std::string log() const { return test::read_text(updates / "install.log"); }
};

TEST_F(SwapScriptTest, WaitsForTheAppToQuitThenSwapsAndReopens) {
  pid_t running = spawn("/bin/sleep", "600");
  ASSERT_GT(running, 0);
  mac_platform(app, tools)->start_installer(fresh, updates, running, true);
  std::string waiting = " waiting for " + std::to_string(running) + " to quit\n";
  // Once this line is logged the script is known to be waiting, so finding the old version
  // afterwards means that it really held back.
  ASSERT_TRUE(test::wait_until([&] { return log().find(waiting) != std::string::npos; })) << log();
  EXPECT_EQ(read_file(app / "version"), "1.0.0");  // not while the app still runs
  kill(running, SIGTERM);
  // A killed child keeps its process number until its parent collects it. Without this call the
  // script could go on waiting for an app that has already ended.
  waitpid(running, nullptr, 0);
  // Reopening comes last, so this file appearing means that the swap is over and the folders can
  // be checked.
  ASSERT_TRUE(test::wait_until([&] { return fs::exists(dir / "tools/opened"); })) << log();
  EXPECT_NE(log().find("updated: " + app.string() + "\n"), std::string::npos) << log();
  EXPECT_EQ(read_file(app / "version"), "2.0.0");
  EXPECT_FALSE(fs::exists(old));
  EXPECT_FALSE(fs::exists(fresh));
  EXPECT_EQ(test::read_text(dir / "tools/opened"), app.string() + "\n");
  EXPECT_EQ(fs::status(updates / "install.sh").permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(SwapScriptTest, WhenTheNewVersionCantBePutInPlaceTheOldOneComesBack) {
  // A stand-in mv that can't move the new bundle (as on a full or read-only disk).
  fs::path bin = dir / "bin";
  // Only a move that starts from the new bundle fails. Others go to the real mv, so the old app
  // can still be moved aside and back.
  test::write_script(bin / "mv", "if [ \"$1\" = '" + fresh.string() +
                                     "' ]; then echo 'mv: cannot move: Operation not permitted' >&2; exit 1; fi\n"
                                     "exec /bin/mv \"$@\"\n");
  // Already ended and collected, so the script has nothing to wait for.
  pid_t ended = spawn("/bin/true", nullptr);
  waitpid(ended, nullptr, 0);
  struct Case {
    const char* what;
    bool missing;
    bool relaunch;
    std::string said;
  } cases[] = {
      {"move fails", false, false, "couldn't put the new version in place - putting the old one back\n"},
      {"new version missing", true, true, "the new version is missing\n"},
  };
  fs::create_directories(updates);
  // Written and run directly instead of through `start_installer`, so that the test can set the
  // environment and read the output.
  write_file(updates / "install.sh", swap_script(tools.open));
  for (const auto& c : cases) {
    if (c.missing) fs::remove_all(fresh);
    // Removes the mark of an earlier round, which would otherwise look like a reopening in this
    // one.
    fs::remove(dir / "tools/opened");
    Environment env = child_environment({{"PATH", bin.string() + ":" + std::getenv("PATH")},
                                         {"OZ_NO_RELAUNCH", c.relaunch ? "" : "1"}});
    // The script takes the process to wait for, the new bundle, the installed app, and the place
    // for the old one, in that order.
    ProgramResult r = run_program({"/bin/sh", (updates / "install.sh").string(), std::to_string(ended), fresh.string(),
                                   app.string(), old.string()},
                                  60, env);
    EXPECT_NE(r.out.find(c.said), std::string::npos) << c.what << ": " << r.out << r.err;
    EXPECT_EQ(read_file(app / "version"), "1.0.0") << c.what;
    EXPECT_FALSE(fs::exists(old)) << c.what;
    EXPECT_EQ(fs::exists(dir / "tools/opened"), c.relaunch) << c.what;
  }
}

}  // namespace
}  // namespace oz::update
