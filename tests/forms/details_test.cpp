// My details: what a save keeps and refuses, the file it lives in, and the system keyring.
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <thread>
#include <vector>

#include "base/files.h"
#include "forms/details.h"
#include "tests/forms/forms_fixture.h"
#include "tests/support/keyring_session.h"
#include "tests/support/temp_dir.h"

namespace oz::test {
namespace {

namespace fs = std::filesystem;

// The one file a save may leave in the secrets folder; the tests count the folder's entries to
// prove it.
fs::path details_file() { return forms_secrets() / "mydetails.json"; }

std::string run(const std::string& command, int* status = nullptr) { return shell_output(command, status); }

using DetailsTest = FormsTest;

TEST_F(DetailsTest, NothingStoredGivesEmptyFieldsInOrder) {
  Record got = forms::details_get();
  EXPECT_EQ(got["details"].size(), 18u);
  EXPECT_EQ(got["details"]["job_title"], "");
  EXPECT_EQ(got["custom"], Record::array());
  EXPECT_EQ(got["saved"], false);
  // Places in the list are checked as well as contents: the fifth field is the date of birth, and
  // job_title closes the 18.
  EXPECT_EQ(got["fields"][4], (Record{{"key", "date_of_birth"}, {"label", "Date of birth"}, {"group", "Name"}, {"sensitive", true}}));
  EXPECT_EQ(got["fields"][17]["key"], "job_title");
}

TEST_F(DetailsTest, SavesTidiedValues) {
  std::string long_name;
  for (int i = 0; i < 150; ++i) long_name += "Łó";  // 300 characters, two bytes each
  // The input mixes what is kept, changed and dropped: spaces round a name are trimmed, a number
  // becomes text, an unknown key goes. Of the three custom items the one with an empty value is
  // dropped, and the label of 70 letters is cut to 60.
  Record out = forms::details_set(
      {{"first_name", "  Ann  "}, {"last_name", long_name}, {"email", ""}, {"date_of_birth", "1980-12-31"},
       {"phone", 12345}, {"unknown", "ignored"}},
      Record::array({Record{{"label", "Badge"}, {"value", "B-7"}}, Record{{"label", "No value"}, {"value", ""}},
                     Record{{"label", std::string(70, 'L')}, {"value", "v"}}}));
  EXPECT_EQ(out["status"], "Your details are saved in the secrets folder.");
  EXPECT_EQ(out["saved"], true);
  EXPECT_EQ(out["details"]["first_name"], "Ann");
  // Each "Łó" is two characters in four bytes, so 200 characters are 400 bytes, or 100 whole
  // pairs.
  EXPECT_EQ(out["details"]["last_name"], long_name.substr(0, 400)) << "200 characters, never half of one";
  EXPECT_EQ(out["details"]["phone"], "12345");
  EXPECT_EQ(out["details"]["date_of_birth"], "1980-12-31");
  EXPECT_FALSE(out["details"].contains("unknown"));
  ASSERT_EQ(out["custom"].size(), 2u);
  EXPECT_EQ(out["custom"][0], (Record{{"label", "Badge"}, {"value", "B-7"}}));
  EXPECT_EQ(out["custom"][1]["label"], std::string(60, 'L'));

  struct stat st;
  ASSERT_EQ(stat(details_file().c_str(), &st), 0);
  // The mask leaves the permission bits alone: the owner may read and write, and nobody else may
  // do either.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(std::distance(fs::directory_iterator(forms_secrets()), {}), 1) << "no temporary file left";
}

TEST_F(DetailsTest, BadInputIsRefusedAndChangesNothing) {
  // A good save comes first, so each refusal below has a file to leave untouched, byte for byte.
  forms::details_set({{"first_name", "Ann"}}, Record());
  std::string before = read_file(details_file());
  struct Case {
    Record details;
    std::string sentence;
  };
  const std::string form = "Your details can't be saved - they aren't in the expected form.";
  const std::string piece = "Your details can't be saved - each one must be a piece of text.";
  const std::string date = "Enter the date of birth with the date picker (day, month, year).";
  // The first two rows aren't an object at all, the next two hold a list or an object where text
  // belongs. The dates fail in three ways: wrong order and separators, a day February lacks, a
  // thirteenth month.
  for (const Case& c : std::vector<Case>{
           {Record::array({"Ann"}), form},
           {"Ann", form},
           {{{"first_name", Record::array({"Ann"})}}, piece},
           {{{"first_name", Record{{"a", 1}}}}, piece},
           {{{"date_of_birth", "31/12/1980"}}, date},
           {{{"date_of_birth", "1980-02-31"}}, date},
           {{{"date_of_birth", "1980-13-01"}}, date},
           {{{"email", "ann.example.com"}}, "That email address doesn't look right."},
       }) {
    EXPECT_EQ(refusal_of([&] { forms::details_set(c.details, Record()); }), c.sentence) << c.details.dump();
    EXPECT_EQ(read_file(details_file()), before);
  }
}

TEST_F(DetailsTest, OnlyCustomItemsAreNotSaved) {
  // "saved" tells of the details proper: a custom item alone leaves it false, though the item
  // still comes back in the answer.
  Record out = forms::details_set(Record::object(), Record::array({Record{{"label", "Badge"}, {"value", "7"}}}));
  EXPECT_EQ(out["saved"], false);
  EXPECT_EQ(out["custom"].size(), 1u);
}

TEST_F(DetailsTest, AFileThatIsNotJsonReadsEmptyAndTheNextSaveReplacesIt) {
  // No save has made the folder yet, so it must exist before the broken file can be written into
  // it.
  fs::create_directories(forms_secrets());
  write_bytes(details_file(), "{not json");
  EXPECT_EQ(forms::details_get()["saved"], false);
  forms::details_set({{"town", "Leeds"}}, Record());
  EXPECT_EQ(forms::details_get()["details"]["town"], "Leeds");

  EXPECT_EQ(forms::details_clear()["status"], "Your saved details were deleted from the secrets folder.");
  EXPECT_FALSE(fs::exists(details_file()));
  EXPECT_EQ(forms::details_clear()["saved"], false) << "clearing again is fine";
}

// Each thread writes a name and a town with the same number, so a record mixed from two saves
// would show, say, Name7 beside Town8. Which thread comes last is left open.
TEST_F(DetailsTest, SavesAtOnceLeaveOneWholeRecord) {
  std::vector<std::thread> writers;
  for (int i = 0; i < 20; ++i)
    writers.emplace_back([i] {
      forms::details_set({{"first_name", "Name" + std::to_string(i)}, {"town", "Town" + std::to_string(i)}}, Record());
    });
  for (auto& w : writers) w.join();
  Record got = forms::details_get()["details"];
  // Drops the four letters of "Name" and keeps the number, 7 from "Name7".
  std::string n = got["first_name"].get<std::string>().substr(4);
  EXPECT_EQ(got["town"], "Town" + n) << "both values come from one save";
  EXPECT_EQ(std::distance(fs::directory_iterator(forms_secrets()), {}), 1);
}

// Run by the test below inside its own session bus.
TEST(DetailsKeyringChild, SavesReadsAndDeletes) {
  // A plain run of the test program reaches this test too; the skip keeps it from writing to and
  // deleting from the user's own keyring.
  if (!std::getenv("OZ_KEYRING_CHILD")) GTEST_SKIP() << "runs inside DetailsKeyringTest only";
  ASSERT_TRUE(keyring_ready());
  EXPECT_EQ(forms::details_get()["saved"], false);
  Record out = forms::details_set({{"last_name", "Łódź"}}, Record());
  EXPECT_EQ(out["status"], "Your details are saved in the system keyring.");
  // Read with secret-tool, not the app's own code, so a save and a read that are wrong in the same
  // way can't hide each other. The details are kept as one JSON text under this service and
  // account.
  Record stored = Record::parse(run("secret-tool lookup service Kavrin/mydetails account Kavrin"));
  EXPECT_EQ(stored["last_name"], "Łódź");
  EXPECT_EQ(forms::details_get()["details"]["last_name"], "Łódź");
  EXPECT_EQ(forms::details_clear()["status"], "Your saved details were deleted from the system keyring.");
  EXPECT_EQ(run("secret-tool lookup service Kavrin/mydetails account Kavrin"), "");
}

// A keyring that stops answering: nothing is said deleted, and once it is back the details
// are read, saved and deleted again without starting the app anew.
TEST(DetailsKeyringChild, AStoppedKeyringIsNeverSaidToHaveDeleted) {
  if (!std::getenv("OZ_KEYRING_CHILD")) GTEST_SKIP() << "runs inside DetailsKeyringTest only";
  ASSERT_TRUE(keyring_ready());
  forms::details_set({{"last_name", "Quenby"}}, Record());
  ASSERT_TRUE(stop_keyring());
  // With the keyring gone the read must refuse. An answer of saved = false would tell the user
  // there are no details, while they are still stored.
  EXPECT_EQ(refusal_of([] { forms::details_get(); }),
            "Your saved details can't be read now - no keyring answered on this PC. Start your desktop's keyring "
            "(for example GNOME Keyring) and try again.")
      << "never said to be none";
  EXPECT_EQ(refusal_of([] { forms::details_clear(); }),
            "No keyring answered on this PC, so your details weren't deleted. Start your desktop's keyring (for "
            "example GNOME Keyring) and try again.");
  ASSERT_TRUE(start_keyring());
  // Asked of secret-tool before the app reads, to tell details lost by the keyring from details
  // the app fails to fetch.
  EXPECT_NE(run("secret-tool lookup service Kavrin/mydetails account Kavrin").find("Quenby"), std::string::npos);
  // The same process goes on after the restart, so a connection that died with the old keyring
  // must not be held on to.
  EXPECT_EQ(forms::details_get()["details"]["last_name"], "Quenby");
  EXPECT_EQ(forms::details_set({{"last_name", "Ng"}}, Record())["details"]["last_name"], "Ng");
  // The child tests share one session, and the first expects no saved details, so each one that
  // saves also deletes at its end.
  EXPECT_EQ(forms::details_clear()["status"], "Your saved details were deleted from the system keyring.");
  EXPECT_EQ(run("secret-tool lookup service Kavrin/mydetails account Kavrin"), "");
}

// A keyring locked while running, or started again locked: the details are never said
// deleted or missing, and are all still there once it is unlocked.
TEST(DetailsKeyringChild, ALockedKeyringKeepsTheDetailsAndSaysItIsLocked) {
  if (!std::getenv("OZ_KEYRING_CHILD")) GTEST_SKIP() << "runs inside DetailsKeyringTest only";
  ASSERT_TRUE(keyring_ready());
  forms::details_set({{"last_name", "Quenby"}}, Record());
  const std::string cant_read = "Your saved details can't be read now - your keyring is locked. Unlock it and try again.";
  const std::string locked = "Your keyring is locked - unlock it and try again.";
  // The first pass locks the running keyring, the second stops it and starts it locked. The second
  // relies on the first having ended with the keyring running and unlocked.
  for (bool restarted : {false, true}) {
    SCOPED_TRACE(restarted ? "started again locked" : "locked while running");
    if (restarted) {
      ASSERT_TRUE(stop_keyring());
      ASSERT_TRUE(start_locked_keyring());
    } else {
      ASSERT_TRUE(lock_keyring());
    }
    EXPECT_EQ(refusal_of([] { forms::details_get(); }), cant_read);
    EXPECT_EQ(refusal_of([] { forms::details_clear(); }), locked);
    // Had this refused save got through, "Ng" would have replaced "Quenby", which is what the
    // reads after the unlock look for.
    EXPECT_EQ(refusal_of([] { forms::details_set({{"last_name", "Ng"}}, Record()); }), locked);
    // Stopping and starting the normal way is how the test gets the keyring unlocked again.
    ASSERT_TRUE(stop_keyring());
    ASSERT_TRUE(start_keyring());
    EXPECT_NE(run("secret-tool search --all service Kavrin/mydetails").find("Quenby"), std::string::npos);
    EXPECT_EQ(forms::details_get()["details"]["last_name"], "Quenby");
  }
  EXPECT_EQ(forms::details_clear()["status"], "Your saved details were deleted from the system keyring.");
  // With --all the search lists each match, so a second copy left behind by the delete would show
  // here.
  EXPECT_EQ(run("secret-tool search --all service Kavrin/mydetails"), "");
}

// A keyring with no default keyring to save into (a fresh one, no prompt to make it): said
// so, never taken for no keyring at all; nothing is saved, so nothing is read or deleted.
TEST(DetailsKeyringChild, AKeyringWithNoDefaultKeyringSaysSo) {
  if (!std::getenv("OZ_KEYRING_CHILD")) GTEST_SKIP() << "runs inside DetailsKeyringTest only";
  ASSERT_TRUE(keyring_ready());
  ASSERT_TRUE(stop_keyring());
  ASSERT_TRUE(start_bare_keyring());
  EXPECT_EQ(refusal_of([] { forms::details_set({{"last_name", "Ng"}}, Record()); }),
            "A keyring runs on this PC but has no default keyring to save your details in. Make one in your "
            "desktop's passwords app (for example Passwords and Keys) and try again.");
  // A read is answered, not refused, since this keyring does run and just holds nothing.
  EXPECT_EQ(forms::details_get()["saved"], false);
  ASSERT_TRUE(stop_keyring());
  // Puts the usual keyring back, so a test that follows in this session, in whatever order, finds
  // one it can save into.
  ASSERT_TRUE(start_keyring());
}

TEST(DetailsKeyringTest, TheSecretServiceOnAnUnlockedKeyring) {
  if (!keyring_tools_present()) GTEST_SKIP() << "needs dbus-run-session, gnome-keyring-daemon and secret-tool";
  TempDir home("keyring");
  // Starts as a failure, so a session that never sets it can't pass for a success.
  int status = -1;
  std::string out = run_in_keyring_session("DetailsKeyringChild.*", home.path(), &status);
  EXPECT_EQ(status, 0) << out;
  // Skipped tests don't fail a run, so the exit status alone would also be 0 if the children had
  // all skipped themselves. The count shows they ran, and must be raised when a child test is
  // added.
  EXPECT_NE(out.find("[  PASSED  ] 4 tests"), std::string::npos) << out;
}

}  // namespace
}  // namespace oz::test
