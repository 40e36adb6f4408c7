// The task list the page draws and the forms' defaults.
#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "tests/tools/tasks/task_test_util.h"
#include "shell/startup/page_window.h"
#include "tools/tasks/task_calls.h"
#include "tools/tasks/task_registry.h"

namespace oz {
namespace {

namespace fs = std::filesystem;

TEST(TaskList, TwentyOneTasksInPageOrderWithFiveOnTheHomeScreen) {
  Record list = task_list_call();
  std::vector<std::string> ids, home;
  for (const Record& t : list["tasks"]) {
    ids.push_back(t["id"]);
    if (t["home"].get<bool>()) home.push_back(t["id"]);
  }
  // Order counts as well as content, and the numbered lookups below lean on it: 1 is convert, 2 is
  // smaller, 10 is qr. A task inserted earlier in the list shifts them all.
  EXPECT_EQ(ids, (std::vector<std::string>{"combine", "convert", "smaller", "photos", "ocr", "split", "watermark",
                                           "numbers", "to_office", "pictures", "qr", "excel_csv", "csv_excel", "rename",
                                           "tidy", "duplicates", "zip", "unzip", "media_convert", "media_trim", "text"}));
  EXPECT_EQ(home, (std::vector<std::string>{"combine", "convert", "smaller", "photos", "ocr"}));
  EXPECT_EQ(list["groups"].size(), 6u);
  const Record& smaller = list["tasks"][2];
  EXPECT_EQ(smaller["exts"][0], ".bmp");  // sorted
  EXPECT_EQ(smaller["verb"], "Make {n} file{s} smaller");
  EXPECT_TRUE(list["tasks"][10]["exts"].is_null());  // qr takes any
  EXPECT_EQ(list["tasks"][1]["addon"], "libreoffice");
}

// Strings come back bare and other values as their JSON text, so 60 reads "60" and false reads
// "false". "<absent>" keeps a missing option apart from one whose default is the empty string. The
// id has to name a real task, because the result of find_task is dereferenced straight away.
std::string default_of(const std::string& id, const Paths& items, const std::string& key) {
  for (const Record& o : options_for(*find_task(id), items))
    if (o["key"] == key) return o["default"].is_string() ? o["default"].get<std::string>() : o["default"].dump();
  return "<absent>";
}

TEST(TaskOptions, DefaultsComeFromTheItems) {
  test::TempDir dir("task-defaults");
  // A real folder, so that its dotted name is kept whole, while "Tax 2024.pdf" loses its ending.
  // The files in the table are never created: their defaults can come only from their paths.
  fs::create_directory(dir / "Holiday.2024");
  // Has to be in place before the options are asked for, as tidy's default is the Downloads folder
  // under HOME. Declared after dir, it is destroyed first, so HOME is put back before the folder
  // goes.
  test::HomeAt home(dir.path());
  struct Case {
    std::string task;
    Paths items;
    std::string key, expected;
  } cases[] = {
      {"combine", {dir / "Tax 2024.pdf", dir / "b.pdf"}, "name", "Tax 2024 combined"},
      {"combine", {}, "name", "Combined"},
      {"photos", {dir / "IMG_1.HEIC"}, "name", "IMG_1 photos"},
      {"zip", {dir / "Holiday.2024"}, "name", "Holiday.2024"},
      {"zip", {dir / "a.txt", dir / "b.txt"}, "name", "Archive"},
      {"tidy", {}, "folder", (dir / "Downloads").string()},
      {"watermark", {}, "size", "60"},
      {"csv_excel", {}, "combine", "false"},
      {"combine", {}, "save_to", ""},
      {"qr", {}, "save_to", "<absent>"},
      {"rename", {}, "save_to", "<absent>"},
      {"duplicates", {}, "save_to", "<absent>"},
  };
  for (const Case& c : cases) EXPECT_EQ(default_of(c.task, c.items, c.key), c.expected) << c.task << " " << c.key;
  std::vector<Record> combine = options_for(*find_task("combine"), {});
  EXPECT_EQ(combine.back()["key"], "save_to");
  EXPECT_EQ(combine.back()["advanced"], true);
}

// An unknown label gives a usable choice instead of an error: "?" ends up as Word and an empty
// rename mode as "Add prefix".
TEST(TaskOptions, LabelTablesFallBack) {
  EXPECT_DOUBLE_EQ(opacity_of("Medium"), 0.2);
  EXPECT_DOUBLE_EQ(opacity_of("Very"), 0.15);
  EXPECT_EQ(picture_size_of("Small (1024 px)"), 1024);
  EXPECT_EQ(office_format_of("?"), "Word (.docx)");
  EXPECT_EQ(media_format_of("MP3 audio only"), "MP3 (audio only)");
  EXPECT_EQ(rename_mode_of("Number them 001, 002…"), "Number sequentially");
  EXPECT_EQ(rename_mode_of(""), "Add prefix");
  for (Record v : {Record(true), Record(1), Record("1"), Record("on"), Record("yes"), Record("True")})
    EXPECT_TRUE(truthy({{"k", v}}, "k")) << v.dump();
  // "TRUE" is refused though "True" passes above, so the words are matched exactly and not by
  // ignoring case. A null value counts as false.
  for (Record v : {Record(false), Record(0), Record("no"), Record("TRUE"), Record()})
    EXPECT_FALSE(truthy({{"k", v}}, "k")) << v.dump();
}

TEST(TaskCalls, UnknownTaskAndPickerWithoutWindow) {
  // The picker gets both a bad id and no window, and must complain about the id: the task is
  // looked up before the window is checked. The known id below then reaches the window's refusal.
  for (const Record& r : {task_prepare_call("nope", {}), task_pick_call(nullptr, "nope"), task_run_call("nope", {}, {})})
    EXPECT_EQ(r["error"], "That task doesn't exist.");
  EXPECT_EQ(task_pick_call(nullptr, "combine")["error"], "File pickers only work in the app window.");
}

// Records the filters it was shown and answers one chosen path.
struct PickerWindow : PageWindow {
  // Replaced at each open_dialog call, so it describes the latest file dialog only. A folder pick
  // leaves it as it was.
  std::vector<FileFilter> shown;
  void callback(const std::string&, const Record&) override {}
  std::vector<fs::path> open_dialog(const std::vector<FileFilter>& filters, bool) override {
    shown = filters;
    return {"/x/a.pdf"};
  }
  std::optional<fs::path> save_dialog(const fs::path&, const std::string&, const std::vector<FileFilter>&) override {
    return std::nullopt;
  }
  // Differs from the path open_dialog answers, so the result tells which dialog was used.
  std::optional<fs::path> folder_dialog() override { return fs::path("/x/folder"); }
  bool ask_yes_no(const std::string&, const std::string&) override { return false; }
};

TEST(TaskCalls, PickersOfferTheTaskKindsThenAllFiles) {
  PickerWindow window;
  EXPECT_EQ(task_pick_call(&window, "excel_csv")["paths"][0], "/x/a.pdf");
  // An assertion that stops the test, since the lines below index both filters.
  ASSERT_EQ(window.shown.size(), 2u);
  EXPECT_EQ(window.shown[0].label, "Excel files (*.xlsm;*.xlsx)");
  EXPECT_EQ(window.shown[0].patterns, (std::vector<std::string>{"*.xlsm", "*.xlsx"}));
  EXPECT_EQ(window.shown[1].label, "All files (*.*)");
  // rename names no kinds of its own, so "All files" is the one filter left.
  task_pick_call(&window, "rename");
  EXPECT_EQ(window.shown.size(), 1u);
  EXPECT_EQ(task_pick_call(&window, "duplicates")["paths"][0], "/x/folder");
}

}  // namespace
}  // namespace oz
