/*
 * Starts the interpreter, converts values between C++ and Tcl objects, and carries calls both
 * ways. Outward, call() evaluates a ready list of words and hands back the result as a held
 * object; eval() runs script text instead. Inward, define() registers a C++ function and
 * dispatch() runs it, turning exceptions into Tcl errors. Errors of outward calls travel the other
 * way, as std::runtime_error with Tcl's message.
 */
#include "desktop_editor/tk_session.h"

#include <stdexcept>

namespace oz::editor {

namespace {

Tcl_Encoding utf8() {
  // Looked up once and kept for the life of the process, so the conversions share one handle.
  static Tcl_Encoding encoding = Tcl_GetEncoding(nullptr, "utf-8");
  return encoding;
}

}  // namespace

TclObj tcl_text(const std::string& text) {
  Tcl_DString converted;
  // The length is passed explicitly, so a NUL inside the text doesn't end it; the converted length
  // is then taken from the string for the same reason.
  Tcl_ExternalToUtfDString(utf8(), text.data(), int(text.size()), &converted);
  TclObj obj(Tcl_NewStringObj(Tcl_DStringValue(&converted), Tcl_DStringLength(&converted)));
  Tcl_DStringFree(&converted);
  return obj;
}

std::string text_of(Tcl_Obj* obj) {
  int length = 0;
  const char* own = Tcl_GetStringFromObj(obj, &length);
  Tcl_DString converted;
  Tcl_UtfToExternalDString(utf8(), own, length, &converted);
  std::string text(Tcl_DStringValue(&converted), size_t(Tcl_DStringLength(&converted)));
  Tcl_DStringFree(&converted);
  return text;
}

TclObj tcl_int(long long value) { return TclObj(Tcl_NewWideIntObj(Tcl_WideInt(value))); }

TclObj tcl_number(double value) { return TclObj(Tcl_NewDoubleObj(value)); }

TclObj tcl_list(const std::vector<TclObj>& items) {
  // Borrowed pointers are enough here: the new list takes its own reference to each element, so
  // items may go afterwards.
  std::vector<Tcl_Obj*> objs;
  for (const auto& item : items) objs.push_back(item.get());
  return TclObj(Tcl_NewListObj(int(objs.size()), objs.data()));
}

std::string text_arg(const std::vector<Tcl_Obj*>& args, size_t i) {
  if (i >= args.size()) throw std::invalid_argument("missing argument");
  return text_of(args[i]);
}

double number_of(Tcl_Interp* interp, Tcl_Obj* obj) {
  double value = 0;
  if (Tcl_GetDoubleFromObj(interp, obj, &value) != TCL_OK) throw std::invalid_argument(Tcl_GetStringResult(interp));
  return value;
}

long long integer_of(Tcl_Interp* interp, Tcl_Obj* obj) {
  Tcl_WideInt value = 0;
  if (Tcl_GetWideIntFromObj(interp, obj, &value) != TCL_OK) throw std::invalid_argument(Tcl_GetStringResult(interp));
  return value;
}

TkSession::TkSession() {
  // Has to come before the interpreter is created, since it sets up the library's own state,
  // encodings included.
  Tcl_FindExecutable(nullptr);
  interp_ = Tcl_CreateInterp();
  // Tk reads options such as -display or -use out of argv: ours are file names.
  Tcl_SetVar2Ex(interp_, "argv", nullptr, Tcl_NewListObj(0, nullptr), TCL_GLOBAL_ONLY);
  Tcl_SetVar2Ex(interp_, "argc", nullptr, Tcl_NewIntObj(0), TCL_GLOBAL_ONLY);
  Tcl_SetVar2Ex(interp_, "argv0", nullptr, Tcl_NewStringObj("orlenzo-editor", -1), TCL_GLOBAL_ONLY);
  // A constructor that throws gets no destructor call, so the interpreter is deleted here, and its
  // message is copied out first because it goes with it.
  if (Tcl_Init(interp_) != TCL_OK || Tk_Init(interp_) != TCL_OK) {
    std::string message = result_text();
    Tcl_DeleteInterp(interp_);
    interp_ = nullptr;
    throw std::runtime_error(message);
  }
}

TkSession::~TkSession() {
  if (!interp_) return;
  // The window goes while the interpreter still works. The functions in commands_ are members and
  // outlive this body, so a binding that fires during the destruction still finds its function.
  if (window_open()) Tcl_EvalEx(interp_, "destroy .", -1, TCL_EVAL_GLOBAL);
  Tcl_DeleteInterp(interp_);
}

std::string TkSession::result_text() const { return text_of(Tcl_GetObjResult(interp_)); }

TclObj TkSession::call(const std::vector<TclObj>& words) {
  // The caller's words hold the references while Tcl runs the command; these are only pointers to
  // them. As each object is one word, spaces, brackets or dollar signs in a value are never
  // parsed.
  std::vector<Tcl_Obj*> objs;
  for (const auto& word : words) objs.push_back(word.get());
  if (Tcl_EvalObjv(interp_, int(objs.size()), objs.data(), TCL_EVAL_GLOBAL) != TCL_OK)
    throw std::runtime_error(result_text());
  // Takes a reference to the result, so it stays alive when the next command replaces the
  // interpreter's result.
  return TclObj(Tcl_GetObjResult(interp_));
}

std::string TkSession::call_text(const std::vector<std::string>& words) {
  std::vector<TclObj> objs;
  for (const auto& word : words) objs.push_back(tcl_text(word));
  return text_of(call(objs).get());
}

std::string TkSession::eval(const std::string& script) {
  if (Tcl_EvalEx(interp_, script.c_str(), int(script.size()), TCL_EVAL_GLOBAL) != TCL_OK) {
    // errorInfo holds the message together with the trace of where in the script it arose; the
    // plain result serves when it is unset.
    const char* info = Tcl_GetVar(interp_, "errorInfo", TCL_GLOBAL_ONLY);
    throw std::runtime_error(info ? info : result_text());
  }
  return result_text();
}

void TkSession::define(const std::string& name, Command command) {
  // Tcl keeps the raw address of the function, so each has its own allocation: growth of the
  // vector moves the pointers, not the functions. Defining a name again leaves the earlier
  // function in the vector until the session ends.
  commands_.push_back(std::make_unique<Command>(std::move(command)));
  Tcl_CreateObjCommand(interp_, name.c_str(), &TkSession::dispatch, commands_.back().get(), nullptr);
}

// No C++ exception may unwind through Tcl: each becomes the command's error.
int TkSession::dispatch(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  auto& command = *static_cast<Command*>(data);
  try {
    // Skips objv[0], the command's own name. The objects belong to Tcl and are borrowed for this
    // call, so a command that keeps one must take a reference.
    std::vector<Tcl_Obj*> args(objv + 1, objv + objc);
    TclObj result = command(args);
    // A command may itself have called Tcl and left a result behind; a null result clears that, so
    // the script sees an empty one.
    if (result.get()) Tcl_SetObjResult(interp, result.get());
    else Tcl_ResetResult(interp);
    return TCL_OK;
  } catch (const std::exception& e) {
    Tcl_SetObjResult(interp, tcl_text(e.what()).get());
  } catch (...) {
    Tcl_SetObjResult(interp, Tcl_NewStringObj("unexpected failure", -1));
  }
  return TCL_ERROR;
}

void TkSession::run() { Tk_MainLoop(); }

void TkSession::pump() {
  while (Tcl_DoOneEvent(TCL_DONT_WAIT | TCL_ALL_EVENTS)) {
  }
}

}  // namespace oz::editor
