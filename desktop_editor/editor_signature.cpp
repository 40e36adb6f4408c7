#include "desktop_editor/editor.h"

namespace oz::editor {

void Editor::place_signature(const Rect &) {}

void Editor::clear_saved_signature() {}

} // namespace oz::editor
