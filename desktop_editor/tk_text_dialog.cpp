// The text dialog on Tk: text_dialog.tcl builds it from Tcl objects and answers a list of
// the text, the size, the font's index and the alignment's, or nothing.
#include <cstdio>

#include "desktop_editor/tk_ui.h"

namespace oz::editor {

namespace {

// One decimal, trailing zeros and point dropped: 11 and 10.5.
std::string size_shown(double size) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", size);
  std::string shown = text;
  if (shown.ends_with(".0")) shown.resize(shown.size() - 2);
  return shown;
}

}  // namespace

std::optional<EditorUi::TextChoice> TkUi::ask_text_edit(const TextDialog& dialog) {
  std::vector<TclObj> fonts;
  for (const std::string& font : dialog.fonts) fonts.push_back(tcl_text(font));
  TclObj answer = tk_.call({tcl_text("pe_ui::text_dialog"), tcl_text(dialog.title), tcl_text(dialog.text),
                            tcl_list(fonts), tcl_text(dialog.detected), tcl_text(size_shown(dialog.size)),
                            tcl_int(dialog.several_lines), dialog.align ? tcl_int(*dialog.align) : tcl_text("")});
  Tcl_Interp* interp = tk_.interp();
  int n = 0;
  Tcl_Obj** values = nullptr;
  if (Tcl_ListObjGetElements(interp, answer.get(), &n, &values) != TCL_OK || n != 4) return std::nullopt;
  return TextChoice{text_of(values[0]), number_of(interp, values[1]), int(integer_of(interp, values[2])),
                    int(integer_of(interp, values[3]))};
}

}  // namespace oz::editor
