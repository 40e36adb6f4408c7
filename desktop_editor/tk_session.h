// One Tcl interpreter with Tk, started without Tk_Main (which would run a first argument as
// a script and end the process), and the one way values cross: as Tcl objects.
#pragma once

#include <tcl.h>
#include <tk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace oz::editor {

// A Tcl object held for as long as this lives.
class TclObj {
 public:
  TclObj() = default;
  explicit TclObj(Tcl_Obj* obj) : obj_(obj) {
    if (obj_) Tcl_IncrRefCount(obj_);
  }
  TclObj(const TclObj& other) : TclObj(other.obj_) {}
  TclObj& operator=(TclObj other) {
    std::swap(obj_, other.obj_);
    return *this;
  }
  ~TclObj() {
    if (obj_) Tcl_DecrRefCount(obj_);
  }
  Tcl_Obj* get() const { return obj_; }

 private:
  Tcl_Obj* obj_ = nullptr;
};

// Text in standard UTF-8 to Tcl's own form and back (characters beyond the first 65,536
// and NUL differ between the two).
TclObj tcl_text(const std::string& text);
std::string text_of(Tcl_Obj* obj);
TclObj tcl_int(long long value);
TclObj tcl_number(double value);
TclObj tcl_list(const std::vector<TclObj>& items);

class TkSession {
 public:
  // A command of ours: its arguments (the command's name left out); its result or null.
  using Command = std::function<TclObj(const std::vector<Tcl_Obj*>& args)>;

  // Throws std::runtime_error with Tcl's message when Tcl or Tk can't start (no display).
  TkSession();
  ~TkSession();
  TkSession(const TkSession&) = delete;
  TkSession& operator=(const TkSession&) = delete;

  Tcl_Interp* interp() const { return interp_; }

  // Runs one command whose words are the objects given; throws std::runtime_error with
  // Tcl's message on an error. Values from documents and file names only ever go this way.
  TclObj call(const std::vector<TclObj>& words);
  // call() for words that are all plain texts.
  std::string call_text(const std::vector<std::string>& words);
  // Our own script (the embedded one, a test's): never text from a document or a file name.
  std::string eval(const std::string& script);

  void define(const std::string& name, Command command);

  bool window_open() const { return Tk_GetNumMainWindows() > 0; }
  // Handles events until the last window is closed.
  void run();
  // Handles what is waiting, without waiting for more (for tests).
  void pump();

 private:
  static int dispatch(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
  std::string result_text() const;

  Tcl_Interp* interp_ = nullptr;
  std::vector<std::unique_ptr<Command>> commands_;
};

// The text of argument i; throws std::invalid_argument when there are fewer.
std::string text_arg(const std::vector<Tcl_Obj*>& args, size_t i);
// Reads a number or a whole number out of an argument; throws std::invalid_argument.
double number_of(Tcl_Interp* interp, Tcl_Obj* obj);
long long integer_of(Tcl_Interp* interp, Tcl_Obj* obj);

}  // namespace oz::editor
