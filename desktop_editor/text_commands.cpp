#include "desktop_editor/editor_program.h"

namespace oz::editor {

void EditorProgram::define_text_commands() {}

} // namespace oz::editor
