#include "desktop_editor/editor_program.h"

#include "base/text.h"
#include "document/signatures/saved_signature.h"
#include "editing/stamps/signature_slots.h"

namespace oz::editor {

void EditorProgram::define_signature_commands() {
  Editor& e = *editor_;
  define_guarded("pe::clear_signature", [&e](Args) {
    e.clear_saved_signature();
    return TclObj();
  });
  // photo name style colour: the typed name in that style (a label, or "" for the fallback
  // face) drawn into the photo at the preview's size. A failure is the command's error, for
  // the dialog to show in the preview.
  tk_.define("pe::signature_preview", [this](Args a) {
    const std::string style = text_arg(a, 2);
    Record typed = build_signature({{"type", "typed"},
                                    {"name", text_arg(a, 1)},
                                    {"font", style.empty() ? Record() : Record(style)},
                                    {"colour", text_arg(a, 3)}});
    std::string png = render_signature_png(typed, 520, 120);
    tk_.call({tcl_text(text_arg(a, 0)), tcl_text("configure"), tcl_text("-format"), tcl_text("png"), tcl_text("-data"),
              tcl_text(base64(png))});
    return TclObj();
  });
}

}  // namespace oz::editor
