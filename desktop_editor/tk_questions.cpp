/*
 * Puts the canvas tools' three questions to Tcl dialog procedures and turns each answer list into
 * an optional text. Both text questions call the same procedure and differ in its last word, which
 * is 0 for a single line. Each call waits for its result, so the caller has the answer on return.
 */
#include "desktop_editor/tk_ui.h"

namespace oz::editor {

namespace {

// The questions answer a list: empty when closed, else the one answer.
std::optional<std::string> answer_of(Tcl_Interp* interp, const TclObj& answer) {
  // An index past the end succeeds with a null element, so the empty list of a closed dialog gives
  // nullopt, while a list holding one empty text gives an empty string.
  Tcl_Obj* given = nullptr;
  if (Tcl_ListObjIndex(interp, answer.get(), 0, &given) != TCL_OK || !given) return std::nullopt;
  return text_of(given);
}

}  // namespace

std::optional<std::string> TkUi::ask_multiline(const std::string& title, const std::string& text, bool several_lines) {
  return answer_of(tk_.interp(), tk_.call({tcl_text("pe_ui::question"), tcl_text(title), tcl_text(""), tcl_text(text),
                                           tcl_int(several_lines)}));
}

std::optional<std::string> TkUi::ask_line(const std::string& title, const std::string& prompt,
                                          const std::string& text) {
  return answer_of(tk_.interp(),
                   tk_.call({tcl_text("pe_ui::question"), tcl_text(title), tcl_text(prompt), tcl_text(text), tcl_int(0)}));
}

std::optional<std::string> TkUi::ask_choice(const std::string& title, const std::vector<std::string>& choices,
                                            const std::string& current) {
  std::vector<TclObj> items;
  for (const auto& choice : choices) items.push_back(tcl_text(choice));
  return answer_of(tk_.interp(),
                   tk_.call({tcl_text("pe_ui::choice"), tcl_text(title), tcl_list(items), tcl_text(current)}));
}

}  // namespace oz::editor
