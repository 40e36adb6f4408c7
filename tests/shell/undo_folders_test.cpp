/*
 * Checks that undo folders are kept per process and per tab, and that clearing at start removes
 * those whose process has ended.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "shell/files/places.h"
#include "shell/memory/undo_folders.h"

namespace oz {
namespace {

namespace fs = std::filesystem;

pid_t ended_process() {
  // The child exits at once and is reaped, so the returned number belongs to no running process,
  // not even a zombie.
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

TEST(UndoFolders, EachTabHasItsOwnOwnerOnlyPlaceAndWhatEndedCopiesLeftIsCleared) {
  fs::path root = config_dir() / "undo";
  fs::remove_all(root);
  fs::path tab = undo_folder_for("t7");
  EXPECT_EQ(tab, root / std::to_string(getpid()) / "t7");
  for (const fs::path& folder : {root, tab.parent_path()})
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all) << folder;

  fs::path running = root / std::to_string(getppid());  // the process that started this test
  fs::path ended = root / std::to_string(ended_process());
  fs::path stray = root / "not-a-process";
  for (const fs::path& folder : {running / "t1", ended / "t1", stray}) fs::create_directories(folder);
  // The tab's folder has to exist before the clearing, or its absence afterwards would prove
  // nothing.
  fs::create_directories(tab);
  clear_stale_undo_folders();
  EXPECT_TRUE(fs::exists(running / "t1"));
  EXPECT_FALSE(fs::exists(ended));
  EXPECT_FALSE(fs::exists(stray));
  // This copy's own number at start can only be left over from an earlier copy.
  EXPECT_FALSE(fs::exists(tab.parent_path()));
  // The parent's folder survives the clearing by design, so it is removed here.
  fs::remove_all(root);
}

}  // namespace
}  // namespace oz
