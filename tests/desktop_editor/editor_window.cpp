#include "tests/desktop_editor/editor_window.h"

#include "base/files.h"
#include "tests/support/leak_check_off.h"
#include "tests/support/xvfb_display.h"
#include "tools/child_process.h"

namespace oz::test {

namespace fs = std::filesystem;

namespace {

// The tests' side of the window: menu entries by label, and message boxes answered from a
// queue as soon as they show.
constexpr const char* kTestScript = R"TCL(
namespace eval pe_test {
    variable answers {}
    variable boxes {}
}
proc pe_test::invoke {menu label} {
    for {set i 0} {$i <= [$menu index end]} {incr i} {
        if {[$menu type $i] ne "separator" && [$menu entrycget $i -label] eq $label} {
            return [$menu invoke $i]
        }
    }
    error "no entry $label in $menu"
}
proc pe_test::watch {} {
    variable answers
    variable boxes
    set w .__tk__messagebox
    if {[winfo exists $w] && [winfo ismapped $w]} {
        lappend boxes [list [wm title $w] [$w.msg cget -text]]
        if {[llength $answers]} {
            set button [lindex $answers 0]
            set answers [lrange $answers 1 end]
        } else {
            set button ok
            foreach fallback {cancel no ok} {
                if {[winfo exists $w.$fallback]} {
                    set button $fallback
                    break
                }
            }
        }
        $w.$button invoke
    }
    after 10 pe_test::watch
}
pe_test::watch
)TCL";

}  // namespace

// The prompt is recorded before the queue is looked at, so a test sees it even when the answer is
// a closed dialog. An empty queue and a queued nullopt both come back as nullopt.
std::optional<std::string> QueuedUi::ask_password(const std::string&, const std::string& prompt) {
  prompts.push_back(prompt);
  if (passwords.empty()) return std::nullopt;
  auto answer = passwords.front();
  passwords.pop_front();
  return answer;
}

std::optional<fs::path> QueuedUi::ask_open_file(const std::string& kind) {
  ++open_dialogs;
  open_kinds.push_back(kind);
  if (files.empty()) return std::nullopt;
  auto answer = files.front();
  files.pop_front();
  return answer;
}

// Takes from the same queue as ask_open_file, so a test that raises both kinds of dialog must
// queue the paths in the order the dialogs appear.
std::optional<fs::path> QueuedUi::ask_save_file(const std::string&, const std::string& name) {
  suggested.push_back(name);
  if (files.empty()) return std::nullopt;
  auto answer = files.front();
  files.pop_front();
  return answer;
}

std::ostream& operator<<(std::ostream& out, const Box& box) { return out << "[" << box.title << "] " << box.message; }

void EditorWindow::SetUp() {
  ASSERT_FALSE(private_display().empty()) << "Xvfb did not start";
  {
    // Tk and Xlib keep what they load at start for the life of the process.
    LeakCheckOff off;
    // The dialogs are handed over to the program; ui is only a borrowed pointer for filling the
    // queues and must not be used after TearDown.
    program = std::make_unique<editor::EditorProgram>([this](editor::TkSession& tk) {
      auto made = std::make_unique<QueuedUi>(tk);
      ui = made.get();
      return made;
    });
    // As the program's own start: the file opens before the window is first drawn.
    if (!args_at_start.empty()) start(args_at_start);
    tcl("update");
  }
  // The box watcher runs only from here on, so a box raised while args_at_start opens finds
  // nothing to press its buttons.
  tcl(kTestScript);
  ASSERT_TRUE(pump_until([&] { return tcl("winfo ismapped .c") == "1"; }));
}

void EditorWindow::TearDown() {
  LeakCheckOff off;
  program.reset();
}

// The label travels as one word and is not parsed as Tcl, so blanks in it are harmless. A label
// the menu lacks is a Tcl error, not a silent miss.
void EditorWindow::menu(const std::string& menu_path, const std::string& label) {
  call({"pe_test::invoke", menu_path, label});
}

// Appends behind answers still waiting; one that no box used stays for the next box.
void EditorWindow::answer(const std::vector<std::string>& buttons) {
  for (const auto& button : buttons) call({"lappend", "pe_test::answers", button});
}

// Each entry is a {title text} pair, so the two indices pick the box and then its half. The list
// is not cleared by reading: it covers the whole test.
std::vector<Box> EditorWindow::boxes() {
  std::vector<Box> shown;
  int n = std::stoi(tcl("llength $pe_test::boxes"));
  for (int i = 0; i < n; ++i)
    shown.push_back({call({"lindex", tcl("set pe_test::boxes"), std::to_string(i), "0"}),
                     call({"lindex", tcl("set pe_test::boxes"), std::to_string(i), "1"})});
  return shown;
}

// The watcher is itself a pending timer nearly all the time, so it is left out by the script its
// id stands for; otherwise this would hardly ever turn false.
bool EditorWindow::work_waiting() {
  return tcl("apply {{} {foreach id [after info] {if {[lindex [after info $id] 0] ne {pe_test::watch}} {return 1}}; "
             "return 0}}") == "1";
}

fs::path EditorWindow::copy_in(const fs::path& from, const std::string& name) {
  fs::path to = dir / name;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  return to;
}

fs::path EditorWindow::write_in(const std::string& name, const std::string& bytes) {
  fs::path to = dir / name;
  write_bytes(to, bytes);
  return to;
}

int exit_code_of(const std::vector<std::string>& argv) { return run_program(argv, 120).exit_code; }

}  // namespace oz::test
