#include "desktop_editor/editor_program.h"

namespace oz::editor {

// Fixing a word and rewriting a paragraph start from the canvas tools, which call the editor
// in C++ with the point already in page space: nothing of their own to bind.
void EditorProgram::define_text_commands() {}

}  // namespace oz::editor
