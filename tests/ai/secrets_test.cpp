// The secret stores: the secrets folder's files and modes, and the Secret Service, on a
// session bus of its own with an unlocked keyring and with no bus at all.
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "ai/ai_calls.h"
#include "base/files.h"
#include "tests/ai/ai_fixture.h"
#include "tests/support/keyring_session.h"
#include "tests/support/temp_dir.h"

namespace oz::test {
namespace {

namespace fs = std::filesystem;

mode_t mode_of(const fs::path& p) {
  struct stat st;
  EXPECT_EQ(lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

std::string run(const std::string& command, int* status = nullptr) { return shell_output(command, status); }

TEST(SecretsFolderTest, FilesAreOwnerOnlyNamedSafelyAndNeverFollowLinks) {
  TempDir dir("store");
  auto store = ai::folder_store(dir / "keys");
  EXPECT_EQ(store->get("openai"), std::nullopt);
  store->remove("openai");  // nothing saved is fine
  store->set("Open.AI/x", "sk-1");
  store->set("relay", "code-1");
  store->set("relay", "code-2");
  EXPECT_EQ(mode_of(dir / "keys"), 0700u);
  EXPECT_EQ(mode_of(dir / "keys" / "open_ai_x.key"), 0600u);
  EXPECT_EQ(read_file(dir / "keys" / "relay.key"), "code-2");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "keys"), {}), 2) << "no temporary files left";

  write_bytes(dir / "keys" / "typed.key", "by-hand-123\n");
  EXPECT_EQ(store->get("typed"), "by-hand-123");

  // A link planted in place of a key file is neither read nor written through.
  write_bytes(dir / "elsewhere", "secret of someone else");
  fs::create_symlink(dir / "elsewhere", dir / "keys" / "google.key");
  EXPECT_EQ(store->get("google"), std::nullopt);
  store->set("google", "g-key-1");
  EXPECT_EQ(read_file(dir / "elsewhere"), "secret of someone else");
  EXPECT_FALSE(fs::is_symlink(dir / "keys" / "google.key"));

  // A linked folder is refused.
  fs::create_directories(dir / "real");
  fs::create_directory_symlink(dir / "real", dir / "linked");
  EXPECT_EQ(sentence_of([&] { ai::folder_store(dir / "linked")->set("openai", "sk-1"); }),
            "The secrets folder can't be written - check KAVRIN_SECRETS_DIR and try again.");
  EXPECT_TRUE(fs::is_empty(dir / "real"));
}

// Run by the test below inside its own session bus.
TEST(KeyringChild, SavesReadsAndRemoves) {
  if (!std::getenv("OZ_KEYRING_CHILD")) GTEST_SKIP() << "runs inside KeyringTest only";
  ASSERT_TRUE(keyring_ready());
  auto store = ai::keyring_store();
  store->set("openai", "sk-keyring-1");
  EXPECT_EQ(store->get("openai"), "sk-keyring-1");
  EXPECT_EQ(run("secret-tool lookup service Kavrin/ai/openai account Kavrin"), "sk-keyring-1");
  store->set("openai", "sk-keyring-2");
  EXPECT_EQ(run("secret-tool lookup service Kavrin/ai/openai account Kavrin"), "sk-keyring-2");
  store->remove("openai");
  EXPECT_EQ(store->get("openai"), std::nullopt);
  EXPECT_EQ(run("secret-tool lookup service Kavrin/ai/openai account Kavrin"), "");
  EXPECT_EQ(store->place(), "in the system keyring");

  // Locked, a key is refused with the lock named, not as though no keyring answered.
  ASSERT_TRUE(lock_keyring());
  EXPECT_EQ(sentence_of([&] { store->set("openai", "sk-keyring-3"); }), "Your keyring is locked - unlock it and try again.");
}

TEST(KeyringTest, TheSecretServiceOnAnUnlockedKeyring) {
  if (!keyring_tools_present()) GTEST_SKIP() << "needs dbus-run-session, gnome-keyring-daemon and secret-tool";
  TempDir home("keyring");
  int status = -1;
  std::string out = run_in_keyring_session("KeyringChild.*", home.path(), &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

// Run by the test below with no session bus.
TEST(NoBusChild, SavingFailsAtOnceWithOurSentence) {
  if (!std::getenv("OZ_NO_BUS_CHILD")) GTEST_SKIP() << "runs inside KeyringTest only";
  auto store = ai::keyring_store();
  EXPECT_EQ(store->get("openai"), std::nullopt);
  EXPECT_EQ(sentence_of([&] { store->set("openai", "sk-1"); }),
            "No keyring answered on this PC, so the key can't be saved. Start your desktop's keyring (for example "
            "GNOME Keyring) and try again.");
}

TEST(KeyringTest, WithNoSessionBus) {
  std::string self = fs::read_symlink("/proc/self/exe").string();
  int status = -1;
  std::string out = run("env -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY -u KAVRIN_SECRETS_DIR OZ_NO_BUS_CHILD=1 timeout 30 '" +
                            self + "' --gtest_filter=NoBusChild.* 2>&1",
                        &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

}  // namespace
}  // namespace oz::test
