// The real editor window with its embedded script on the tests' own X server. Only the file
// dialogs and the password prompt answer from queues; message boxes are the real ones,
// answered by a script of the window's own event loop.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop_editor/editor_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"
#include "tests/tools/tool_fixtures.h"

namespace oz::test {

class QueuedUi : public editor::TkUi {
 public:
  using TkUi::TkUi;
  std::optional<std::string> ask_password(const std::string& title, const std::string& prompt) override;
  std::optional<std::filesystem::path> ask_open_file(const std::string& kind = "pdf") override;
  std::optional<std::filesystem::path> ask_save_file(const std::string& extension, const std::string& suggested) override;

  // Each dialog takes the next answer; none left: the dialog was closed.
  std::deque<std::optional<std::filesystem::path>> files;
  std::deque<std::optional<std::string>> passwords;
  int open_dialogs = 0;
  std::vector<std::string> open_kinds;  // each open dialog's kind of file
  std::vector<std::string> prompts;    // each password prompt's text
  std::vector<std::string> suggested;  // each save dialog's suggested name
};

// A message box as it was shown: its title and its text.
struct Box {
  std::string title, message;
  bool operator==(const Box&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Box& box);

class EditorWindow : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  editor::Editor& editor() { return program->editor(); }
  const PdfModel& model() { return *editor().model(); }
  // Our own script in the window's interpreter.
  std::string tcl(const std::string& script) { return program->tk().eval(script); }
  // A command with these words as values.
  std::string call(const std::vector<std::string>& words) { return program->tk().call_text(words); }
  // Handles waiting events until `done` holds (or the hang limit passes).
  template <class Done>
  bool pump_until(Done done);

  // Starts the editor as the command line would.
  void start(const std::vector<std::string>& args) { program->start(args); }
  // Invokes a menu's entry by its label, as a click would.
  void menu(const std::string& menu_path, const std::string& label);
  // The buttons the next message boxes are answered with; a box with none left is
  // answered with its cancel, no or ok button.
  void answer(const std::vector<std::string>& buttons);
  // The message boxes shown so far.
  std::vector<Box> boxes();

  // Whether work the window does later is still waiting (page-list pictures, a fit).
  bool work_waiting();

  std::string title() { return tcl("wm title ."); }
  std::string status() { return tcl(".bar.status cget -text"); }
  std::string count_label() { return tcl(".bar.count cget -text"); }
  std::string page_box() { return tcl("set pe_ui::page_text"); }

  // A fixture file copied into this test's folder under the name given.
  std::filesystem::path copy_in(const std::filesystem::path& from, const std::string& name);
  std::filesystem::path write_in(const std::string& name, const std::string& bytes);

  TempDir dir{"editor"};
  // Set before SetUp: the command line the window starts with, before it is mapped.
  std::vector<std::string> args_at_start;
  QueuedUi* ui = nullptr;
  std::unique_ptr<editor::EditorProgram> program;
};

template <class Done>
bool EditorWindow::pump_until(Done done) {
  return wait_until([&] {
    program->tk().pump();
    return done();
  });
}

// The exit code of a checker whose answer is its exit code (qpdf --requires-password).
int exit_code_of(const std::vector<std::string>& argv);

}  // namespace oz::test
