#include "desktop_editor/editor_program.h"

namespace oz::editor {

void EditorProgram::define_signature_commands() {}

} // namespace oz::editor
