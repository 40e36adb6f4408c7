// The editor as a program: Tk started, the window built by the embedded editor.tcl, its
// commands bound to the editor, and the installed-font index built on a thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "desktop_editor/editor.h"
#include "desktop_editor/tk_session.h"
#include "desktop_editor/tk_ui.h"

namespace oz::editor {

// The window's script, embedded at build time.
extern const char* const kEditorTcl;

class EditorProgram {
 public:
  // The window; make_ui lets tests answer the file dialogs and the password prompt.
  using MakeUi = std::function<std::unique_ptr<TkUi>(TkSession&)>;
  explicit EditorProgram(const MakeUi& make_ui = nullptr);
  ~EditorProgram();
  EditorProgram(const EditorProgram&) = delete;
  EditorProgram& operator=(const EditorProgram&) = delete;

  // The command line's arguments (the program's name left out).
  void start(const std::vector<std::string>& args);
  // Until the window is closed.
  void run() { tk_.run(); }

  TkSession& tk() { return tk_; }
  Editor& editor() { return *editor_; }

 private:
  using Args = const std::vector<Tcl_Obj*>&;
  using Body = std::function<TclObj(Args)>;
  // A command whose failure is shown as its text in an error box; the window stays.
  void define_guarded(const std::string& name, Body body);
  void define_commands();
  void define_tool_commands();       // tool_commands.cpp
  void define_signature_commands();  // signature_commands.cpp
  void define_signing_commands();    // signing_commands.cpp

  TkSession tk_;
  std::unique_ptr<TkUi> ui_;
  std::unique_ptr<Editor> editor_;
  std::thread fonts_;
};

}  // namespace oz::editor
