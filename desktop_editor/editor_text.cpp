#include "desktop_editor/editor.h"

namespace oz::editor {

void Editor::fix_word_at(Point) {}

void Editor::rewrite_paragraph_at(Point) {}

} // namespace oz::editor
