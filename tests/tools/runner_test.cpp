// The child-program runner: outputs, environment, no pipe dead-locks, and the time limit
// killing the whole process group.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "base/files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"
#include "tests/tools/convert_fixtures.h"
#include "tools/child_process.h"
#include "tools/convert/convert_routes.h"
#include "tools/finders.h"
#include "base/errors.h"

namespace oz {
namespace {

void write_script(const std::filesystem::path& file, const std::string& body) {
  test::write_bytes(file, "#!/bin/sh\n" + body);
  ::chmod(file.c_str(), 0755);
}

// Running, as opposed to gone or a zombie waiting for a parent that doesn't reap.
bool alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

pid_t read_pid(const std::filesystem::path& file) {
  std::ifstream in(file);
  pid_t pid = 0;
  in >> pid;
  return pid;
}

using test::PathFirst;

TEST(Runner, CapturesBothOutputsTheExitCodeAndTheGivenEnvironment) {
  auto result = run_program({"/bin/sh", "-c", "echo out:$OZ_TEST_VALUE; echo err >&2; exit 3"}, 10,
                            child_environment({{"OZ_TEST_VALUE", "given"}}));
  EXPECT_EQ(result.exit_code, 3);
  EXPECT_EQ(result.out, "out:given\n");
  EXPECT_EQ(result.err, "err\n");
}

TEST(Runner, LargeOutputOnBothPipesDoesNotBlock) {
  // 4 MB to each pipe, interleaved: a reader of one pipe at a time would dead-lock.
  auto result = run_program({"/bin/sh", "-c", "head -c 4000000 /dev/zero | tr '\\0' a; head -c 4000000 /dev/zero >&2"}, 30);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out.size(), 4000000u);
  EXPECT_EQ(result.err.size(), 4000000u);
}

TEST(Runner, AProgramThatCantStartIsReported) {
  EXPECT_THROW(run_program({"/nonexistent/program"}, 5), ProgramStartError);
}

TEST(Runner, TimeLimitKillsTheWholeProcessGroup) {
  test::TempDir dir;
  // A stand-in for LibreOffice, whose launcher leaves its worker behind.
  write_script(dir / "soffice", "sleep 60 &\necho $! > " + (dir / "child.pid").string() + "\nwait\n");
  PathFirst path(dir.path());
  auto found = find_soffice();
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, dir / "soffice");

  test::write_bytes(dir / "letter.docx", "not really");
  auto started = std::chrono::steady_clock::now();
  try {
    routes::via_libreoffice(dir / "letter.docx", dir / "out.pdf", 1.0);
    FAIL() << "the time limit did not stop the program";
  } catch (const UserError& e) {
    EXPECT_STREQ(e.what(), "LibreOffice took too long to open letter.docx.");
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(50)) << "the program ran to its end";
  pid_t child = read_pid(dir / "child.pid");
  ASSERT_GT(child, 0);
  // The grandchild was in the group; give the kernel a moment to finish it.
  test::wait_until([&] { return !alive(child); });
  EXPECT_FALSE(alive(child));
}

TEST(Runner, LibreOfficeFailuresAreSentences) {
  test::TempDir dir;
  PathFirst path(dir.path());
  test::write_bytes(dir / "a.docx", "x");
  struct Case {
    std::string script;
    std::string sentence;
  } cases[] = {
      {"exit 1\n", "LibreOffice couldn't convert a.docx."},
      {"exit 0\n", "LibreOffice couldn't convert a.docx."},  // no PDF written
  };
  for (const auto& c : cases) {
    write_script(dir / "soffice", c.script);
    try {
      routes::via_libreoffice(dir / "a.docx", dir / "out.pdf", 10);
      ADD_FAILURE() << c.script;
    } catch (const UserError& e) {
      EXPECT_EQ(e.what(), c.sentence) << c.script;
    }
  }
}

TEST(Finders, RelativePathEntriesAreNeverSearched) {
  test::TempDir dir;
  write_script(dir / "ffmpeg", "exit 0\n");
  std::string saved = std::getenv("PATH");
  auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  setenv("PATH", ".:", 1);
  auto found = find_ffmpeg();
  setenv("PATH", saved.c_str(), 1);
  std::filesystem::current_path(cwd);
  EXPECT_FALSE(found);
}

// Standard input: large input comes back whole through a child that echoes it, and a child
// that never reads it ends normally without a SIGPIPE reaching this process.
TEST(RunnerInput, FeedsStandardInputWithoutBlockingOrSigpipe) {
  std::string big(3 << 20, 'x');
  for (size_t i = 0; i < big.size(); i += 977) big[i] = char('a' + i % 26);
  auto echoed = run_program({"/bin/cat"}, 30, child_environment(), {}, big);
  EXPECT_EQ(echoed.exit_code, 0);
  EXPECT_EQ(echoed.out, big);
  auto ignored = run_program({"/bin/true"}, 30, child_environment(), {}, big);
  EXPECT_EQ(ignored.exit_code, 0);
  auto none = run_program({"/bin/cat"}, 30);
  EXPECT_EQ(none.out, "");
}

}  // namespace
}  // namespace oz
