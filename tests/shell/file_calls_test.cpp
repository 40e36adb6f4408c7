// Recent files, pickers, file_info, and handing files to xdg-open (a fake one on PATH that
// writes down what it was asked to open).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/compose.h"
#include "shell/bridge/bridge.h"
#include "shell/files/open_external.h"
#include "shell/files/places.h"
#include "shell/memory/recent_files.h"
#include "shell/startup/settings.h"
#include "base/files.h"
#include "base/safe.h"
#include "tests/support/pdf_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

namespace oz {
namespace {

namespace fs = std::filesystem;

// Each test gets a bridge of its own and starts with no config directory, so the settings one test
// writes can't reach the next.
class FileCalls : public ::testing::Test {
 protected:
  FileCalls() {
    // Must come before make_bridge(), so that whatever the bridge reads from the config directory
    // can't be left over from an earlier test.
    fs::remove_all(config_dir());
    bridge = make_bridge();
  }
  ~FileCalls() override { fs::remove_all(config_dir()); }

  Record call(const std::string& name, Record args = Record::array()) {
    return bridge->tab_call(nullptr, name, args);
  }
  // Asks the bridge afresh each time and keeps the order of the answer, so callers can check
  // positions as well as the size.
  Record recent_paths() {
    Record paths = Record::array();
    Record answer = call("recent");
    for (const auto& e : answer["recent"]) paths.push_back(e["path"]);
    return paths;
  }

  // Declared before bridge, so it is destroyed after it: the bridge never outlives the folder
  // holding the files it opened.
  test::TempDir dir{"files"};
  std::unique_ptr<Bridge> bridge;
};

// Follows one list through opening, reopening, deleting and forgetting, checking both what the
// page is shown and what the settings hold. The steps build on each other, so the counts further
// down depend on the calls above them.
TEST_F(FileCalls, TheRecentListKeepsTheNewestEightAndHidesMissingFiles) {
  std::string pdf = test::plain_pdf(1);
  std::vector<std::string> files;
  for (int i = 1; i <= 9; ++i) {
    files.push_back((dir / ("doc" + std::to_string(i) + ".pdf")).string());
    // doc1.pdf gets one extra newline and doc9.pdf nine, so no two of the files hold the same
    // bytes.
    test::write_bytes(files.back(), pdf + std::string(size_t(i), '\n'));
    call("open_file", {files.back()});
    call("close_document");
  }
  // Nine files were opened and eight are listed, newest first: files[8] is doc9.pdf, and doc1.pdf,
  // the oldest, has dropped out.
  EXPECT_EQ(recent_paths(), Record::array({files[8], files[7], files[6], files[5], files[4], files[3], files[2],
                                           files[1]}));
  call("open_file", {files[4]});
  EXPECT_EQ(recent_paths()[0], files[4]);
  EXPECT_EQ(recent_paths().size(), 8u);  // moved to the front, not added twice

  Record entry = call("recent")["recent"][0];
  // The file was written by this test, so its modified day is today's, put through the same
  // formatter the test below checks.
  EXPECT_EQ(entry, (Record{{"path", files[4]},
                           {"name", "doc5.pdf"},
                           {"folder", dir.path().string()},
                           {"modified", day_month_year(std::time(nullptr))}}));

  fs::remove(files[7]);
  EXPECT_EQ(recent_paths().size(), 7u);
  EXPECT_EQ(load_settings()["recent"].size(), 8u);  // stays in the settings
  // Forgetting works on an entry whose file is already gone. It takes doc8.pdf out of the settings
  // too, so the shown and the stored list are both down to seven.
  Record after = call("forget_recent", {files[7]});
  EXPECT_EQ(after["recent"].size(), 7u);
  EXPECT_EQ(load_settings()["recent"].size(), 7u);
  EXPECT_EQ(call("startup")["recent"], after["recent"]);

  // The doubled slash makes a different string but an equal path, so doc9.pdf goes and seven
  // entries become six. The path through "sub/.." on the next call has different parts, so
  // doc7.pdf stays.
  call("forget_recent", {dir.path().string() + "//doc9.pdf"});  // compared as paths, not resolved
  EXPECT_EQ(recent_paths().size(), 6u);
  call("forget_recent", {(dir / "sub" / ".." / "doc7.pdf").string()});
  EXPECT_EQ(recent_paths().size(), 6u);
}

TEST(RecentDates, TwoDigitDayEnglishMonthWhateverTheZone) {
  const char* saved = std::getenv("TZ");
  // Copied into a string because the pointer from getenv() may not survive the setenv() calls
  // below.
  std::string was = saved ? saved : "";
  setenv("TZ", "UTC", 1);
  // Makes the C library read TZ again; not every local time function does so by itself.
  tzset();
  EXPECT_EQ(day_month_year(1793836800), "05 Nov 2026");  // 2026-11-05 00:00 UTC
  // New York is five hours behind UTC on that date, so the same instant is 19:00 on the evening
  // before.
  setenv("TZ", "America/New_York", 1);
  tzset();
  EXPECT_EQ(day_month_year(1793836800), "04 Nov 2026");
  // A TZ that was unset has to be unset again: an empty value would mean UTC, not the system's own
  // zone.
  if (saved) setenv("TZ", was.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

// A window that answers the dialogs with what it was given and notes what it was asked.
class DialogWindow : public PageWindow {
 public:
  void callback(const std::string&, const Record&) override {}
  std::vector<fs::path> open_dialog(const std::vector<FileFilter>& filters, bool many) override {
    asked_filters = filters;
    asked_many = many;
    return files;
  }
  std::optional<fs::path> save_dialog(const fs::path&, const std::string&, const std::vector<FileFilter>&) override {
    return std::nullopt;
  }
  std::optional<fs::path> folder_dialog() override { return folder; }
  bool ask_yes_no(const std::string&, const std::string&) override { return false; }

  std::vector<fs::path> files;
  // Empty until a test sets it; pick_folder then answers a null path, not an error.
  std::optional<fs::path> folder;
  std::vector<FileFilter> asked_filters;
  bool asked_many = false;
};

TEST_F(FileCalls, PickersAnswerTheChoiceAndRefuseWithoutAWindow) {
  EXPECT_EQ(call("pick_files"), (Record{{"error", "File pickers only work in the app window."}}));
  EXPECT_EQ(call("pick_folder"), (Record{{"error", "Folder pickers only work in the app window."}}));

  auto window = std::make_shared<DialogWindow>();
  // The test keeps its own shared pointer, so it can change the answers and read the asked_ fields
  // between calls.
  bridge->set_window(window);
  // With no arguments the picker asks for a single PDF. A dialog that gives back nothing is an
  // empty list, which the page can tell from the error above.
  EXPECT_EQ(call("pick_files"), (Record{{"paths", Record::array()}}));
  ASSERT_EQ(window->asked_filters.size(), 1u);
  EXPECT_EQ(window->asked_filters[0].label, "PDF files");
  EXPECT_FALSE(window->asked_many);

  window->files = {"/a/one.png", "/a/two.png"};
  EXPECT_EQ(call("pick_files", {"image", true}), (Record{{"paths", {"/a/one.png", "/a/two.png"}}}));
  EXPECT_TRUE(window->asked_many);
  ASSERT_EQ(window->asked_filters.size(), 1u);
  EXPECT_EQ(window->asked_filters[0].label, "Pictures");
  // A kind the bridge doesn't know still opens a picker, with the filter for all files.
  call("pick_files", {"bogus"});
  ASSERT_EQ(window->asked_filters.size(), 1u);
  EXPECT_EQ(window->asked_filters[0].label, "All files");

  EXPECT_EQ(call("pick_folder"), (Record{{"path", nullptr}}));
  window->folder = "/a/folder";
  EXPECT_EQ(call("pick_folder"), (Record{{"path", "/a/folder"}}));
}

TEST_F(FileCalls, FileInfoLooksAtPathsWithoutOpeningThem) {
  fs::create_directory(dir / "Folder.d");
  test::write_bytes(dir / "Name.TXT", "x");
  // The outer array is the argument list and the inner one its single argument, a list of paths.
  // Each path gets an entry in the same position, even the missing and the empty one.
  Record info = call("file_info", Record::array({Record::array(
      {(dir / "Folder.d").string(), (dir / "Name.TXT").string(), (dir / "gone.pdf").string(), "", "/"})}));
  Record files = info["files"];
  ASSERT_EQ(files.size(), 5u);
  EXPECT_EQ(files[0], (Record{{"path", (dir / "Folder.d").string()},
                              {"name", "Folder.d"},
                              {"ext", ".d"},
                              {"is_dir", true},
                              {"exists", true}}));
  // The extension comes back in lower case, whatever the case in the file's name.
  EXPECT_EQ(files[1]["ext"], ".txt");
  EXPECT_EQ(files[1]["is_dir"], false);
  EXPECT_EQ(files[2]["exists"], false);
  EXPECT_EQ(files[2]["name"], "gone.pdf");
  EXPECT_EQ(files[3]["exists"], false);
  EXPECT_EQ(files[4]["is_dir"], true);
  EXPECT_EQ(call("file_info", {"/not/a/list"})["error"], SOMETHING_WRONG);
}

// The fake xdg-open: each run writes its arguments, one a line, into a file of its own.
class OpenExternal : public FileCalls {
 protected:
  OpenExternal() {
    fs::create_directory(bin);
    fs::create_directory(runs);
    // The script writes to a name starting with a dot, then renames it to its process id. A name
    // without the dot therefore means the run has written all its arguments.
    test::write_bytes(bin / "xdg-open",
                      "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + runs.string() + "/.$$\"\nmv \"" + runs.string() +
                          "/.$$\" \"" + runs.string() + "/$$\"\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    saved_path = path ? path : "";
    // The fake's folder goes first so it is found before a real xdg-open; the old PATH stays
    // behind it because the script needs mv.
    setenv("PATH", (bin.string() + ":" + saved_path).c_str(), 1);
  }
  ~OpenExternal() override { setenv("PATH", saved_path.c_str(), 1); }

  // The arguments of every finished run, waiting a little for runs still going.
  std::vector<std::string> opened(size_t runs_expected) {
    test::wait_until([&] {
      size_t done = 0;
      // Adds one for each finished run; names with a leading dot are still being written.
      for (const auto& e : fs::directory_iterator(runs)) done += e.path().filename().string()[0] != '.';
      // With 0 expected this holds at once, so opened(0) collects what has finished without
      // waiting.
      return done >= runs_expected;
    });
    std::vector<std::string> lines;
    for (const auto& e : fs::directory_iterator(runs)) {
      if (e.path().filename().string()[0] == '.') continue;
      std::ifstream in(e.path());
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      // Collected runs are removed, so the next call sees only the runs that came after.
      fs::remove(e.path());
    }
    return lines;
  }

  // Children of this process that ended and were never waited for.
  static int zombies() {
    int count = 0;
    for (const auto& e : fs::directory_iterator("/proc")) {
      std::ifstream in(e.path() / "stat");
      std::string stat;
      if (!in || !std::getline(in, stat)) continue;
      // The program name stands in parentheses and may itself hold spaces or a ")", so parsing
      // starts after the last one. From "42 (a) b) Z 17" that leaves " Z 17": state Z, parent 17.
      size_t close = stat.rfind(')');
      if (close == std::string::npos) continue;
      char state = 0;
      long ppid = 0;
      if (std::sscanf(stat.c_str() + close + 1, " %c %ld", &state, &ppid) == 2 && ppid == ::getpid() && state == 'Z')
        ++count;
    }
    return count;
  }

  // Built from dir, which the base class has already constructed by the time these are
  // initialised.
  fs::path bin = dir / "bin";
  fs::path runs = dir / "runs";
  std::string saved_path;
};

TEST_F(OpenExternal, TheFileOrItsFolderGoesToXdgOpenAsOneArgument) {
  fs::create_directory(dir / "My Files");
  // A shell would split this name at the spaces and the semicolon and run the $(x). The fake
  // writes one line for each argument, so a single line equal to the path shows it arrived whole.
  fs::path report = dir / "My Files" / "Report; rm -rf ~ $(x).pdf";
  test::write_bytes(report, "%PDF");
  EXPECT_EQ(call("open_external", {report.string()}), (Record{{"ok", true}}));
  EXPECT_EQ(opened(1), std::vector<std::string>{report.string()});
  EXPECT_EQ(call("show_in_folder", {report.string()}), (Record{{"ok", true}}));
  EXPECT_EQ(opened(1), std::vector<std::string>{(dir / "My Files").string()});
  EXPECT_EQ(call("open_external", {(dir / "My Files").string()}), (Record{{"ok", true}}));  // folders open too
  EXPECT_EQ(opened(1), std::vector<std::string>{(dir / "My Files").string()});

  // A child may be finished a moment before it is waited for, so the count gets time to fall to
  // zero before it is checked.
  test::wait_until([&] { return zombies() == 0; });
  EXPECT_EQ(zombies(), 0);
}

TEST_F(OpenExternal, ProgramsLaunchersAndPathsThatAreNotThereAreRefused) {
  test::write_bytes(dir / "tool.sh", "#!/bin/sh\n");
  // Only the group may execute this file, not its owner, and it is still refused.
  fs::permissions(dir / "tool.sh", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_exec);
  test::write_bytes(dir / "app.desktop", "[Desktop Entry]\nExec=sh\n");
  test::write_bytes(dir / "App.DESKTOP", "[Desktop Entry]\n");
  // The links have harmless names; they are refused for what they point to.
  fs::create_symlink(dir / "tool.sh", dir / "innocent.pdf");
  fs::create_symlink(dir / "app.desktop", dir / "innocent2.pdf");
  // The literal is split after \x7f because the E that follows is a hex digit and would be read as
  // part of the escape. The length of 7 covers the whole header.
  test::write_bytes(dir / "program", std::string("\x7f" "ELF\x02\x01\x01", 7));  // no execute bit
  test::write_bytes(dir / "script", "#!/usr/bin/env python3\n");
  test::write_bytes(dir / "Setup.EXE", "MZ\x90");
  test::write_bytes(dir / "run.AppImage", "\x7f" "ELF");
  for (const char* name : {"tool.sh", "app.desktop", "App.DESKTOP", "innocent.pdf", "innocent2.pdf", "program",
                           "script", "Setup.EXE", "run.AppImage"})
    EXPECT_EQ(call("open_external", {(dir / name).string()})["error"], NOT_A_PROGRAM_LAUNCHER) << name;

  // On a FAT or NTFS drive every file shows execute bits: a PDF is still a PDF.
  test::write_bytes(dir / "usb.pdf", "%PDF-1.7\n");
  fs::permissions(dir / "usb.pdf", fs::perms::all);
  EXPECT_EQ(call("open_external", {(dir / "usb.pdf").string()}), (Record{{"ok", true}}));
  EXPECT_EQ(opened(1), std::vector<std::string>{(dir / "usb.pdf").string()});

  test::write_bytes(dir / "ok.pdf", "%PDF");
  // ok.pdf exists in the test's folder, but its bare name doesn't lead there. "--help" would be an
  // option to xdg-open if it were passed on.
  for (std::string bad : {std::string("ok.pdf"), (dir / "missing.pdf").string(), std::string(""),
                          std::string("--help")}) {
    EXPECT_EQ(call("open_external", {bad})["error"], FILE_NOT_FOUND) << bad;
    EXPECT_EQ(call("show_in_folder", {bad})["error"], FILE_NOT_FOUND) << bad;
  }
  EXPECT_TRUE(opened(0).empty());

  // The failed start has to reach the page as an error instead of an "ok". The destructor puts the
  // real PATH back.
  setenv("PATH", (dir / "nowhere").c_str(), 1);  // no xdg-open at all
  EXPECT_EQ(call("open_external", {(dir / "ok.pdf").string()})["error"], SOMETHING_WRONG);
}

}  // namespace
}  // namespace oz
