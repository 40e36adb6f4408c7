/*
 * Binds the signing menu's Tcl commands to the editor's signing methods, each through a small
 * wrapper that drops the arguments and returns an empty result.
 */
#include "desktop_editor/editor_program.h"

namespace oz::editor {

void EditorProgram::define_signing_commands() {
  Editor& e = *editor_;
  auto plain = [this](const char* name, std::function<void()> body) {
    define_guarded(name, [body](Args) {
      body();
      return TclObj();
    });
  };
  // No rectangle means no visible signature; the canvas tool passes the dragged one.
  plain("pe::sign_invisible", [&e] { e.digital_sign(std::nullopt); });
  plain("pe::verify", [&e] { e.verify_signatures(); });
  plain("pe::create_certificate", [&e] { e.create_certificate(); });
  plain("pe::export_certificate", [&e] { e.export_certificate(); });
  plain("pe::trusted_folder", [&e] { e.open_trusted_folder(); });
  plain("pe::signing_help", [&e] { e.signing_help(); });
  plain("pe::signed_note", [&e] { e.signed_note(); });
}

}  // namespace oz::editor
