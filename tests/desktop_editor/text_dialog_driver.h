// The text dialog driven as a person would: scripts that wait until it shows, note what it
// shows, fill its widgets and press its buttons, on the window's own event loop.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tests/desktop_editor/editor_window.h"

namespace oz::test {

// A script putting $::pe_text_test::value in place of the paragraph's text, then OK.
inline constexpr const char* kRetypeParagraph =
    ".textedit.text delete 1.0 end; .textedit.text insert 1.0 $pe_text_test::value; .textedit.ok invoke";

class TextDialogWindow : public EditorWindow {
 protected:
  void SetUp() override;

  // Opens a copy of the PDF under this name.
  void open_copy(const std::filesystem::path& pdf, const std::string& name = "doc.pdf");
  // The middle of the first place the words stand on the page shown (page space: the
  // fixtures' pages are unturned).
  Point point_of(const std::string& words);

  // Runs the script once the dialog is up, first noting what it shows. In the script
  // $::pe_text_test::value is the text given.
  void when_shown(const std::string& script, const std::string& value = "");
  // What the dialog showed: title, text, selected (the entry's selection), fonts, font, size,
  // align ("" when absent), hint, grab (the window holding it), class (TEntry or Text).
  std::map<std::string, std::string> shown();
  // Warnings the dialog raised over itself, each answered OK.
  std::vector<Box> warnings();
  bool dialog_open() { return tcl("winfo exists .textedit") == "1"; }

  // The document saved as a new file, read back by pdftotext.
  std::string saved_text();
  std::filesystem::path saved;
};

}  // namespace oz::test
