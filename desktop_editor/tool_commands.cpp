/*
 * Registers the Tcl commands through which the canvas drives the editor: press, release and the
 * context menu. Each handler turns its Tcl arguments into C++ values, calls the Editor and hands
 * back a Tcl result, empty except for the menu. The fields that pe::context_menu lists after the
 * label come back, in the same order, as the arguments of pe::context_do, so the two must change
 * together.
 */
#include "desktop_editor/editor_program.h"

namespace oz::editor {

namespace {

// A flat list of canvas coordinates "x0 y0 x1 y1 ..." as points.
std::vector<Point> points_of(Tcl_Interp* interp, Tcl_Obj* list) {
  int n = 0;
  Tcl_Obj** items = nullptr;
  // An empty list passes this test and gives no points.
  if (Tcl_ListObjGetElements(interp, list, &n, &items) != TCL_OK || n % 2)
    throw std::invalid_argument("points come in pairs");
  std::vector<Point> points;
  // "1 2 3 4" becomes (1, 2) and (3, 4).
  for (int k = 0; k + 1 < n; k += 2) points.push_back({number_of(interp, items[k]), number_of(interp, items[k + 1])});
  return points;
}

}  // namespace

void EditorProgram::define_tool_commands() {
  // The handlers keep this reference, so the Editor must outlive the commands.
  Editor& e = *editor_;
  Tcl_Interp* interp = tk_.interp();
  define_guarded("pe::press", [&e, interp](Args a) {
    e.canvas_press(text_arg(a, 0), {number_of(interp, a.at(1)), number_of(interp, a.at(2))});
    return TclObj();
  });
  define_guarded("pe::release", [&e, interp](Args a) {
    e.canvas_release(text_arg(a, 0), points_of(interp, a.at(1)));
    return TclObj();
  });
  // Each entry: its label, then the arguments of pe::context_do.
  define_guarded("pe::context_menu", [&e, interp](Args a) {
    std::vector<TclObj> entries;
    for (const Editor::MenuEntry& m : e.context_menu({number_of(interp, a.at(0)), number_of(interp, a.at(1))}))
      entries.push_back(tcl_list({tcl_text(m.label), tcl_text(m.action), tcl_int(m.page), tcl_int(m.xref),
                                  tcl_number(m.at.x), tcl_number(m.at.y)}));
    return tcl_list(entries);
  });
  define_guarded("pe::context_do", [&e, interp](Args a) {
    Editor::MenuEntry m;
    m.action = text_arg(a, 0);
    m.page = int(integer_of(interp, a.at(1)));
    m.xref = int(integer_of(interp, a.at(2)));
    m.at = {number_of(interp, a.at(3)), number_of(interp, a.at(4))};
    e.context_action(m);
    return TclObj();
  });
}

}  // namespace oz::editor
