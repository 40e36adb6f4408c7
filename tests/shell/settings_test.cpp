/*
 * Checks that settings survive bad files, writers at the same moment and failed writes, first by
 * loading and updating them directly and then through the bridge's theme and look calls. An update
 * reads the file, lets the caller change the record and puts the result in place by way of a
 * temporary file. All tests share one configuration folder, emptied before and after each, so they
 * can't run side by side on the same folder. Failures are brought about by putting a folder where
 * a file should be.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/compose.h"
#include "shell/files/places.h"
#include "shell/startup/settings.h"
#include "base/files.h"
#include "base/log.h"
#include "tests/support/temp_dir.h"

namespace oz {
namespace {

namespace fs = std::filesystem;

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(config_dir());
    fs::create_directories(config_dir());
    log().attach_file(log_file());
  }
  void TearDown() override {
    // The log lets go of its file before the folder is removed.
    log().attach_file({});
    fs::remove_all(config_dir());
  }
  static std::string file_text() { return read_file(settings_file()); }
};

TEST_F(SettingsTest, MissingOrBrokenFilesReadAsEmpty) {
  EXPECT_EQ(load_settings(), Record::object());
  fs::create_directories(config_dir());
  // Text cut short, valid JSON that is a list and not a record, and an empty file.
  for (std::string bytes : {"{\"theme\": ", "[1, 2]", ""}) {
    test::write_bytes(settings_file(), bytes);
    EXPECT_EQ(load_settings(), Record::object()) << bytes;
  }
}

TEST_F(SettingsTest, ConcurrentWritersLoseNoChange) {
  std::vector<std::thread> writers;
  // Each thread gets its own copy of t, since the loop goes on changing the original. Each writes
  // its own key five times, so 4 is the last value. Were reading and writing not one undivided
  // step, a thread could put back an older record and lose the others' keys.
  for (int t = 0; t < 8; ++t)
    writers.emplace_back([t] {
      for (int i = 0; i < 5; ++i)
        update_settings([&](Record& s) { s["w" + std::to_string(t)] = i; });
    });
  for (auto& w : writers) w.join();
  Record s = load_settings();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(s["w" + std::to_string(t)], 4) << t;
  EXPECT_FALSE(fs::exists(settings_file().string() + ".tmp"));
}

TEST_F(SettingsTest, WrittenIndentedWithNonAsciiEscaped) {
  update_settings([](Record& s) { s["recent"] = Record::array({"/tmp/Über.pdf"}); });
  EXPECT_EQ(file_text(), "{\n  \"recent\": [\n    \"/tmp/\\u00dcber.pdf\"\n  ]\n}");
}

// The update starts from an empty record, so only the new theme is in the file. The unreadable
// text is kept to the byte under another name.
TEST_F(SettingsTest, BrokenFileIsKeptAsideAndLogged) {
  fs::create_directories(config_dir());
  test::write_bytes(settings_file(), "{\"ai\": {\"provider\": \"anth");
  update_settings([](Record& s) { s["theme"] = "dark"; });
  EXPECT_EQ(load_settings(), (Record{{"theme", "dark"}}));
  EXPECT_EQ(read_file(config_dir() / "settings (broken).json"), "{\"ai\": {\"provider\": \"anth");
  EXPECT_NE(read_file(log_file()).find("kept as settings (broken).json"), std::string::npos);
}

TEST_F(SettingsTest, FailedWriteIsReportedAndChangesNothing) {
  update_settings([](Record& s) { s["look"] = "teal"; });
  fs::create_directory(settings_file().string() + ".tmp");  // the temporary file can't be made
  // The failure reaches the caller. The settings file itself is only replaced once the temporary
  // file is complete, so it still says teal.
  EXPECT_THROW(update_settings([](Record& s) { s["look"] = "midnight"; }), std::system_error);
  EXPECT_EQ(load_settings(), (Record{{"look", "teal"}}));
  EXPECT_NE(read_file(log_file()).find("could not write settings"), std::string::npos);
}

// A file that can't be read is not the same as a missing one: taking it for empty would write over
// settings that may still be there.
TEST_F(SettingsTest, AFileThatCantBeReadIsNotReplaced) {
  fs::create_directories(settings_file());  // exists, but reading it fails
  EXPECT_THROW(update_settings([](Record& s) { s["theme"] = "dark"; }), std::system_error);
  EXPECT_TRUE(fs::is_directory(settings_file()));
}

class ThemeCallsTest : public SettingsTest {
 protected:
  Record call(const std::string& name, Record args = Record::array()) {
    // The answer is used without a check, so the name must be one the bridge has a call for.
    return *bridge_->call_by_name(name, args);
  }
  // Built before SetUp empties the folder, so anything the bridge wrote while being made is gone
  // when the test begins.
  std::unique_ptr<Bridge> bridge_ = make_bridge();
};

// With nothing stored the theme is "system". A refused value answers an error and leaves the
// earlier one, so the file ends with dark and teal.
TEST_F(ThemeCallsTest, ThemeAndLookAreWrittenAndChecked) {
  EXPECT_EQ(call("theme_get"), (Record{{"theme", "system"}}));
  EXPECT_EQ(call("theme_set", {"dark"}), (Record{{"theme", "dark"}}));
  EXPECT_EQ(call("theme_get"), (Record{{"theme", "dark"}}));
  EXPECT_EQ(call("theme_set", {"purple"}), (Record{{"error", "Unknown theme."}}));
  EXPECT_EQ(call("look_set", {"teal"}), (Record{{"look", "teal"}}));
  EXPECT_EQ(call("look_set", {"neon"}), (Record{{"error", "Unknown look."}}));
  EXPECT_EQ(load_settings(), (Record{{"theme", "dark"}, {"look", "teal"}}));
}

TEST_F(ThemeCallsTest, AFailedWriteIsNotAnsweredAsDone) {
  fs::create_directories(config_dir());
  fs::create_directory(settings_file().string() + ".tmp");
  Record answer = call("theme_set", {"light"});
  // The answer carries the error alone. A theme beside it would let the page show a choice that
  // was never stored.
  EXPECT_TRUE(answer.contains("error"));
  EXPECT_FALSE(answer.contains("theme"));
}

}  // namespace
}  // namespace oz
