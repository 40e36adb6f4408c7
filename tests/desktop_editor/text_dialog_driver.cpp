/*
 * Installs Tcl procedures that wait for the text dialog, note what it shows and then run a test's
 * script, and gives tests C++ access to the notes. The order matters: a script is queued with
 * when_shown before the editor command that opens the dialog, and shown() and warnings() are read
 * after that command returns. Both read variables that stay in the interpreter, so they still
 * answer once the dialog is gone.
 */
#include "tests/desktop_editor/text_dialog_driver.h"

#include "document/text/text_search.h"
#include "tests/tools/tool_fixtures.h"

namespace oz::test {

namespace fs = std::filesystem;

namespace {

// Both procedures poll every 10 ms through the event loop, which keeps turning while a modal
// dialog waits. when_shown stops after one run, while watch_warnings starts with the driver and
// always queues itself again, because a message box over the dialog blocks the script that raised
// it until something presses OK. The dialog's text field is an entry or a Text widget, and they
// are read differently: end-1c leaves out the newline that Tk keeps at the end of a Text.
constexpr const char* kDriver = R"TCL(
namespace eval pe_text_test {
    variable shown {}
    variable warnings {}
    variable value {}
}
proc pe_text_test::when_shown {script} {
    set w .textedit
    if {![winfo exists $w] || ![winfo ismapped $w]} {
        after 10 [list pe_text_test::when_shown $script]
        return
    }
    variable shown
    set text [expr {[winfo class $w.text] eq "Text" ? [$w.text get 1.0 end-1c] : [$w.text get]}]
    set selected [expr {[winfo class $w.text] eq "Text" ? "" : [$w.text selection present]}]
    set shown [dict create title [wm title $w] text $text selected $selected class [winfo class $w.text] \
        fonts [$w.font cget -values] font [$w.font get] size [$w.size get] hint [$w.hint cget -text] \
        align [expr {[winfo exists $w.align] ? [$w.align get] : ""}] grab [grab current $w]]
    uplevel #0 $script
}
proc pe_text_test::watch_warnings {} {
    variable warnings
    set box .textedit.__tk__messagebox
    if {[winfo exists $box] && [winfo ismapped $box]} {
        lappend warnings [list [wm title $box] [$box.msg cget -text]]
        $box.ok invoke
    }
    after 10 pe_text_test::watch_warnings
}
pe_text_test::watch_warnings
)TCL";

}  // namespace

void TextDialogWindow::SetUp() {
  EditorWindow::SetUp();
  // The base class has to set up the window first, as the driver is evaluated in its interpreter.
  tcl(kDriver);
}

// A failed ASSERT leaves only this function, and the calling test goes on.
void TextDialogWindow::open_copy(const fs::path& pdf, const std::string& name) {
  ASSERT_FALSE(pdf.empty()) << "the producer is missing";
  start({copy_in(pdf, name).string()});
  ASSERT_TRUE(editor().model());
}

// Takes the first hit on the current page and the middle of its first rectangle: x from 100 to 140
// gives 120. A miss is recorded as a failure and an empty point returned.
Point TextDialogWindow::point_of(const std::string& words) {
  for (const SearchHit& hit : search_document(model(), words, {}))
    if (hit.page == editor().state().page_no && !hit.rects.empty()) {
      const Rect& r = hit.rects.front();
      return {(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2};
    }
  ADD_FAILURE() << "no '" << words << "' on the page";
  return {};
}

// Text and script go in as separate arguments, so brackets or dollar signs in the value are not
// evaluated on the way.
void TextDialogWindow::when_shown(const std::string& script, const std::string& value) {
  call({"set", "pe_text_test::value", value});
  call({"pe_text_test::when_shown", script});
}

std::map<std::string, std::string> TextDialogWindow::shown() {
  std::map<std::string, std::string> values;
  std::string dict = tcl("set pe_text_test::shown");
  // The record is empty until a dialog has shown, so a missing key is skipped and the map comes
  // back empty.
  for (const char* key : {"title", "text", "selected", "class", "fonts", "font", "size", "hint", "align", "grab"})
    if (call({"dict", "exists", dict, key}) == "1") values[key] = call({"dict", "get", dict, key});
  return values;
}

std::vector<Box> TextDialogWindow::warnings() {
  std::vector<Box> shown;
  std::string list = tcl("set pe_text_test::warnings");
  int n = std::stoi(call({"llength", list}));
  for (int i = 0; i < n; ++i)
    shown.push_back({call({"lindex", list, std::to_string(i), "0"}), call({"lindex", list, std::to_string(i), "1"})});
  return shown;
}

// Leaves the path in saved, so a test that runs other programs on the file has to call this first.
std::string TextDialogWindow::saved_text() {
  saved = dir / "saved.pdf";
  ui->files = {saved};
  editor().save_as();
  return output_of({"/usr/bin/pdftotext", saved.string(), "-"});
}

}  // namespace oz::test
