#include "desktop_editor/editor.h"

namespace oz::editor {

void Editor::digital_sign(std::optional<Rect>) {}

void Editor::signed_note() {}

} // namespace oz::editor
