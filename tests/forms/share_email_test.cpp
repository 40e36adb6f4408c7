// The e-mail hand-off against stand-ins for xdg-mime, xdg-email and xdg-open that record what
// they are given: no real mail program or file manager is ever started.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include "forms/share_email.h"
#include "shell/startup/page_window.h"
#include "tests/editing/edit_fixture.h"
#include "tests/forms/forms_fixture.h"
#include "tests/support/pdf_fixtures.h"
#include "tests/support/wait.h"

namespace oz::test {
namespace {

namespace fs = std::filesystem;

// A file that isn't there gives an empty list, which lets callers poll for a program that has not
// run yet.
std::vector<std::string> read_lines(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The stream is closed at the end of its statement, so the script is complete on disk before it is
// made executable and run.
void write_program(const fs::path& file, const std::string& body) {
  std::ofstream(file) << "#!/bin/sh\n" << body;
  fs::permissions(file, fs::perms::owner_all);
}

// Stands in for the window and keeps the toasts. Its dialogs answer as if the user had cancelled.
// The lock is needed because a late toast can arrive while the test's own thread is reading the
// list.
class Toasts : public PageWindow {
 public:
  void callback(const std::string& name, const Record& argument) override {
    std::lock_guard lock(mu);
    if (name == "toast") said.push_back(argument.get<std::string>());
  }
  std::vector<fs::path> open_dialog(const std::vector<FileFilter>&, bool) override { return {}; }
  std::optional<fs::path> save_dialog(const fs::path&, const std::string&, const std::vector<FileFilter>&) override {
    return {};
  }
  std::optional<fs::path> folder_dialog() override { return {}; }
  bool ask_yes_no(const std::string&, const std::string&) override { return false; }
  std::vector<std::string> toasts() {
    std::lock_guard lock(mu);
    return said;
  }

 private:
  std::mutex mu;
  std::vector<std::string> said;
};

// Puts scripts in place of the desktop's helper programs. The file "handler" decides which mail
// program is the default, "answer" decides how xdg-email ends, and the .argv files show what was
// asked.
class EmailTest : public EditCalls {
 protected:
  void SetUp() override {
    fs::path bin = dir / "bin", apps = dir / "data" / "applications";
    fs::create_directories(bin);
    fs::create_directories(apps);
    std::ofstream(apps / "thunderbird.desktop") << "[Desktop Entry]\nName=Thunderbird\nExec=thunderbird %u\n";
    std::ofstream(apps / "webmail.desktop") << "[Desktop Entry]\nName=Web mail\nExec=chromium --app=https://mail %u\n";
    std::string d = dir.path().string();
    write_program(bin / "xdg-mime", "cat '" + d + "/handler'\n");
    // The arguments are written before the script waits for its answer, so a test can see the call
    // while the program still runs. ">" keeps just the latest call.
    write_program(bin / "xdg-email", "printf '%s\\n' \"$@\" > '" + d + "/email.argv'\nread code < '" + d + "/answer'\nexit $code\n");
    // Appends, because one fall-back opens both the folder and a blank message.
    write_program(bin / "xdg-open", "printf '%s\\n' \"$@\" >> '" + d + "/open.argv'\n");
    old_path = std::getenv("PATH");
    setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    setenv("XDG_DATA_DIRS", (dir / "data").c_str(), 1);
    handler("thunderbird.desktop");
    answer("0");
    file = dir / "Report (2).pdf";
    write_bytes(file, plain_pdf(1));
    bridge->set_window(window);
  }
  void TearDown() override { setenv("PATH", old_path.c_str(), 1); }

  void handler(const std::string& id) { std::ofstream(dir / "handler") << id << "\n"; }
  void answer(const std::string& code) { std::ofstream(dir / "answer") << code << "\n"; }

  // The long default wait lets the script finish first, so its exit code decides the answer. An
  // empty path sends no argument at all, which asks for the open tab's file.
  Record email(const fs::path& path, std::chrono::milliseconds wait = std::chrono::seconds(120)) {
    forms::MailSetup setup;
    setup.wait = wait;
    // Records the files in place of a real clipboard. copy_works sets whether the copying is
    // reported as a success.
    setup.copy_files = [this](const std::vector<fs::path>& files) {
      std::lock_guard lock(mu);
      copied.insert(copied.end(), files.begin(), files.end());
      return copy_works;
    };
    // Runs the work at once on the calling thread and counts it, so a test needs no GTK main loop.
    setup.on_gtk_thread = [this](std::function<void()> fn) {
      ++handed_to_gtk;
      fn();
    };
    // Kept, as the call table keeps it: a late fall-back needs it still there.
    mail_call = forms::email_file_call(*bridge, setup);
    return mail_call(*bridge, Args(path.empty() ? Record::array() : Record::array({path.string()})));
  }
  std::vector<fs::path> copies() {
    std::lock_guard lock(mu);
    return copied;
  }
  // Waits for xdg-open to have been asked this many times (it runs on its own).
  std::vector<std::string> opened(size_t n) {
    wait_until([&] { return read_lines(dir / "open.argv").size() >= n; });
    return read_lines(dir / "open.argv");
  }

  std::string old_path;
  CallFn mail_call;
  fs::path file;
  std::shared_ptr<Toasts> window = std::make_shared<Toasts>();
  std::mutex mu;
  std::vector<fs::path> copied;
  bool copy_works = true;
  std::atomic<int> handed_to_gtk{0};
};

TEST_F(EmailTest, NoFileIsRefused) {
  // No path with no open document, a file that doesn't exist, and a relative path are refused
  // alike.
  for (const fs::path& path : {fs::path(), dir / "missing.pdf", fs::path("relative.pdf")})
    EXPECT_EQ(refusal_of([&] { email(path); }), "Save the document first, then email it.") << path;
  EXPECT_FALSE(fs::exists(dir / "email.argv"));
}

TEST_F(EmailTest, ThunderbirdGetsTheFileThroughXdgEmail) {
  Record done = email(file);
  EXPECT_EQ(done["how"], "app") << done.dump();
  EXPECT_EQ(done["status"], "Opening a new email in Thunderbird with Report (2).pdf attached\u2026");
  // The subject is the file name without its extension, and the path is one whole argument despite
  // its space and brackets.
  EXPECT_EQ(read_lines(dir / "email.argv"), (std::vector<std::string>{"--subject", "Report (2)", "--attach", file.string()}));
  EXPECT_TRUE(copies().empty());

  // The tab's file on disk when no path is given.
  ASSERT_FALSE(open(plain_pdf(1), "Letter.pdf").contains("error"));
  EXPECT_EQ(email({})["how"], "app");
  EXPECT_EQ(read_lines(dir / "email.argv").back(), (dir / "Letter.pdf").string());
}

TEST_F(EmailTest, AFailedHandOverPutsTheFileOnTheClipboardAndOpensABlankMessage) {
  // The exit code 1 makes xdg-email report a failure within the wait.
  answer("1");
  Record done = email(file);
  EXPECT_EQ(done["how"], "clipboard") << done.dump();
  EXPECT_EQ(done["status"], "Your email opened and the file is copied - click in the message and press Ctrl+V to attach it.");
  EXPECT_EQ(done["path"], file.string());
  EXPECT_EQ(copies(), std::vector<fs::path>{file});
  // The two xdg-open runs are independent and may finish in either order, so the lines are
  // searched for and not compared by position.
  std::vector<std::string> asked = opened(2);
  EXPECT_NE(std::find(asked.begin(), asked.end(), dir.path().string()), asked.end()) << "the folder is shown";
  // The subject is percent-encoded for the link: a space becomes %20 and the brackets %28 and %29.
  EXPECT_NE(std::find(asked.begin(), asked.end(), "mailto:?subject=Report%20%282%29"), asked.end());
  EXPECT_TRUE(window->toasts().empty()) << "the answer carries the sentence";
}

TEST_F(EmailTest, WhatXdgEmailCantHandOnSafelyOrTheMailProgramCantTakeFallsBack) {
  // Put between quotes in a mail program's compose options, this folder name would end the path
  // early and read as a second attachment.
  fs::path tricky = dir / "x',attachment='" / "r.pdf";
  fs::create_directories(tricky.parent_path());
  write_bytes(tricky, plain_pdf(1));
  EXPECT_EQ(email(tricky)["how"], "clipboard");
  EXPECT_FALSE(fs::exists(dir / "email.argv")) << "never handed to xdg-email";

  // This handler is a browser started on a web page, which can't take a file from xdg-email.
  handler("webmail.desktop");
  EXPECT_EQ(email(file)["how"], "clipboard");
  EXPECT_FALSE(fs::exists(dir / "email.argv"));

  handler("");
  // With no default mail program and no clipboard either, telling the user what to do is all that
  // remains.
  copy_works = false;
  Record done = email(file);
  EXPECT_EQ(done["how"], "manual");
  EXPECT_EQ(done["status"], "Open your email and attach Report (2).pdf - it's next to the original.")
      << "a copy made to send is named";
  ASSERT_FALSE(open(plain_pdf(1), "Letter.pdf").contains("error"));
  // The open document is meant both with no path and with its own path, so the sentence says "the
  // file" and not its name.
  for (const fs::path& own : {fs::path(), dir / "Letter.pdf"})
    EXPECT_EQ(email(own)["status"], "Open your email and attach the file - it's next to the original.") << own;
}

TEST_F(EmailTest, AMailProgramStillRunningHasTheFileAndALaterFailureFallsBackWithANotice) {
  // mkfifo fails if the name is taken, so the plain file from SetUp has to go. Reading from a pipe
  // holds the script until the test writes to it.
  fs::remove(dir / "answer");
  ASSERT_EQ(::mkfifo((dir / "answer").c_str(), 0600), 0);
  // After 100 ms the script is still waiting on the pipe, and a program that still runs counts as
  // having taken the file.
  Record done = email(file, std::chrono::milliseconds(100));
  EXPECT_EQ(done["how"], "app") << done.dump();
  ASSERT_TRUE(wait_until([&] { return fs::exists(dir / "email.argv"); }));
  EXPECT_TRUE(copies().empty()) << "it runs on, untouched";

  std::ofstream(dir / "answer") << "1\n";  // the stand-in now ends with a failure
  // The answer was given long ago, so the late failure can reach the user only as a toast.
  ASSERT_TRUE(wait_until([&] { return !window->toasts().empty(); }));
  EXPECT_EQ(window->toasts(),
            std::vector<std::string>{"Your email opened and the file is copied - click in the message and press Ctrl+V to attach it."});
  // Exactly one hand-over to the GTK thread: the fall-back ran there, and ran once.
  EXPECT_EQ(handed_to_gtk, 1);
  EXPECT_EQ(copies(), std::vector<fs::path>{file});
}

}  // namespace
}  // namespace oz::test
