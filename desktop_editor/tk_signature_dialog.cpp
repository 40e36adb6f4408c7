/*
 * Asks for a hand signature and turns the dialog's answer list into a Record. The list starts with
 * the type and the colour; what follows depends on the type. Drawn ink becomes strokes of points,
 * and a typed signature becomes a name with a font. Any shorter or unknown answer counts as no
 * signature.
 */
#include "desktop_editor/tk_ui.h"

#include <stdexcept>

#include "editing/stamps/hand_signature.h"

namespace oz::editor {

namespace {

// The pointers returned are borrowed from the list, so the object holding it must stay alive while
// they are used.
std::vector<Tcl_Obj*> elements(Tcl_Interp* interp, Tcl_Obj* list) {
  int n = 0;
  Tcl_Obj** items = nullptr;
  if (Tcl_ListObjGetElements(interp, list, &n, &items) != TCL_OK) throw std::runtime_error(Tcl_GetStringResult(interp));
  return {items, items + n};
}

// Flat lists of canvas points to strokes of fractions of the drawing area.
Record ink_strokes(Tcl_Interp* interp, Tcl_Obj* drawn) {
  Record strokes = Record::array();
  for (Tcl_Obj* stroke : elements(interp, drawn)) {
    std::vector<Tcl_Obj*> xy = elements(interp, stroke);
    Record points = Record::array();
    // Coordinates come in pairs, and a last one without a partner is dropped: five values give two
    // points. An x of half INK_AREA_W is stored as 0.5, so the strokes don't depend on the drawing
    // area's size.
    for (size_t k = 0; k + 1 < xy.size(); k += 2)
      points.push_back({number_of(interp, xy[k]) / INK_AREA_W, number_of(interp, xy[k + 1]) / INK_AREA_H});
    strokes.push_back(points);
  }
  return strokes;
}

}  // namespace

std::optional<Record> TkUi::ask_signature(const std::string& name, const std::vector<std::string>& styles) {
  std::vector<TclObj> labels;
  for (const auto& label : styles) labels.push_back(tcl_text(label));
  TclObj answer = tk_.call({tcl_text("pe_ui::sig::ask"), tcl_text(name), tcl_list(labels)});
  Tcl_Interp* interp = tk_.interp();
  std::vector<Tcl_Obj*> made = elements(interp, answer.get());
  // Checked before the first elements are read, as a closed dialog may leave none.
  if (made.size() < 3) return std::nullopt;
  const std::string type = text_of(made[0]), colour = text_of(made[1]);
  if (type == "ink") return Record{{"type", "ink"}, {"strokes", ink_strokes(interp, made[2])}, {"colour", colour}};
  if (type != "typed" || made.size() < 4) return std::nullopt;
  const std::string style = text_of(made[3]);
  return Record{{"type", "typed"},
                {"name", text_of(made[2])},
                {"font", style.empty() ? Record() : Record(style)},
                {"colour", colour}};
}

}  // namespace oz::editor
