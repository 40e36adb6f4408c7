/*
 * Checks what the page is told at start and how its messages to the bridge are answered. Settings
 * written to the data folder, and files named on the command line, come back through the bridge's
 * "startup" call as one record. Malformed settings, arguments and messages are mixed in with good
 * ones and must end in a default, a dropped entry or an error record. The settings live in a
 * folder shared by these tests, so the test that writes them clears it before and after.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "app/compose.h"
#include "app/window_bridge.h"
#include "shell/startup/files_from_os.h"
#include "shell/startup/looks.h"
#include "shell/files/places.h"
#include "shell/memory/recent_files.h"
#include "shell/startup/settings.h"
#include "tests/support/temp_dir.h"

namespace oz {
namespace {

namespace fs = std::filesystem;

TEST(StartupRecord, WhatThePageGetsAtStart) {
  fs::remove_all(config_dir());
  test::TempDir docs("recent");
  test::write_bytes(docs / "a.pdf", "%PDF");
  update_settings([&](Record& s) {
    s["look"] = "disco";  // not a look: classic
    // One of the three entries survives: the number is not a path and the third file does not
    // exist.
    s["recent"] = Record::array({(docs / "a.pdf").string(), 7, "/docs/missing.pdf"});
  });
  auto bridge = make_bridge({"/docs/start.pdf"});
  // The hook's list is unsorted and lacks ".pdf"; the record must hold it sorted, with ".pdf"
  // added.
  bridge->hooks.openable = [] { return std::vector<std::string>{".docx", ".txt", ".csv"}; };
  Record r = *bridge->call_by_name("startup", Record::array());
  Record expected = {{"theme", "system"},
                     {"look", "classic"},
                     {"recent", Record::array({Record{{"path", (docs / "a.pdf").string()},
                                                      {"name", "a.pdf"},
                                                      {"folder", docs.path().string()},
                                                      {"modified", day_month_year(std::time(nullptr))}}})},
                     {"start_files", {"/docs/start.pdf"}},
                     {"version", "0.1.0"},
                     {"dev", true},
                     {"name", "Orlenzo"},
                     {"ai_name", "Vessaro AI"},
                     {"openable", {".csv", ".docx", ".pdf", ".txt"}},
                     {"mac", false},
                     {"carry_on", nullptr}};
  EXPECT_EQ(r.dump(), expected.dump());
  // Later tests expect the default theme and look, so these settings must not outlive the test.
  fs::remove_all(config_dir());
}

TEST(StartupRecord, WindowColourOfTheLookAndTheme) {
  EXPECT_EQ(look_background("teal", false), "#eef5f2");
  EXPECT_EQ(look_background("midnight", true), "#0f1024");
  // An unknown look falls back to classic, so this is classic's dark background.
  EXPECT_EQ(look_background(look_of(Record{{"look", "disco"}}), true), "#17181a");
  EXPECT_EQ(theme_of(Record{{"theme", 3}}), "system");
}

TEST(StartupRecord, StartFilesAreTheResolvedNonOptionArguments) {
  test::TempDir dir("start");
  test::write_bytes(dir / "real.pdf", "%PDF");
  fs::create_symlink(dir / "real.pdf", dir / "link.pdf");
  fs::path here = fs::current_path();
  // The relative names resolve against the working folder, which belongs to the whole process. It
  // is put back before the first assertion, as a failing ASSERT would leave the test early.
  fs::current_path(dir.path());
  auto files = start_files_from({"--debug", "link.pdf", "-x", "", "missing.pdf"});
  fs::current_path(here);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0], fs::canonical(dir / "real.pdf"));
  // A missing file is kept, not dropped, so its folder is made canonical here and the name added.
  EXPECT_EQ(files[1], fs::canonical(dir.path()) / "missing.pdf");
}

TEST(PageMessages, AnsweredAsRecordsWhateverTheyHold) {
  auto bridge = make_bridge();
  const std::string wrong = R"({"error":"Something went wrong. Details were saved to the log file."})";
  struct Case {
    const char* message;
    std::string answer;
  };
  for (const Case& c : {Case{R"({"name":"theme_get","args":[]})", R"({"theme":"system"})"},
                        Case{R"({"name":"tab_call","args":[null,"theme_get",null]})", R"({"theme":"system"})"},
                        Case{R"({"name":"nope","args":[]})", R"({"error":"Unknown action."})"},
                        Case{R"({"name":"tab_call","args":["t9","tabs",[]]})",
                             R"({"error":"That document was closed.","closed":true})"},
                        Case{"not json", wrong}, Case{R"({"name":5,"args":[]})", wrong},
                        Case{R"({"name":"tabs","args":{}})", wrong}, Case{R"({"name":"tabs"})", wrong}})
    EXPECT_EQ(answer_page_message(*bridge, c.message), c.answer) << c.message;
}

// The name is split at its dots and a leading "window" is left out, while a name with other
// characters yields an empty script. For "Tabs.closeKey" the function is called with its owner, so
// "this" is right inside it.
TEST(PageMessages, CallbacksRunOnlyForPlainNames) {
  EXPECT_EQ(callback_script("window.evil(); x", Record("a")), "");
  std::string script = callback_script("Tabs.closeKey", nullptr);
  EXPECT_NE(script.find(R"(["Tabs","closeKey"])"), std::string::npos);
  EXPECT_NE(script.find("f.call(owner)"), std::string::npos);
  EXPECT_NE(callback_script("window.progress", Record("half")).find(R"(["progress"])"), std::string::npos);
}

}  // namespace
}  // namespace oz
