/*
 * Holds the fixed table of editing tools and answers two questions by key: which entry a key
 * stands for, and which pointer the canvas shows for it. The table is constant, so the pointers
 * handed out by the lookup stay valid for the whole run.
 */
#include "desktop_editor/tool_table.h"

namespace oz::editor {

// The size is part of the type here and in the header. A new tool must raise both: too many
// entries do not compile, and too few would leave a null key for find_tool to compare with.
// Entries of one group stand together.
const std::array<Tool, 20> TOOLS = {{
    {"select", "Select / Fill", 1, "Click a form field to fill it. Right-click an annotation to edit or delete it."},
    {"pan", "Pan", 1, "Drag to scroll."},
    {"highlight", "Highlight", 2, "Drag over text to highlight it."},
    {"underline", "Underline", 2, "Drag over text to underline it."},
    {"strikeout", "Strike", 2, "Drag over text to strike it through."},
    {"pen", "Pen", 3, "Draw freehand."},
    {"rect", "Box", 3, "Drag a box."},
    {"ellipse", "Ellipse", 3, "Drag an ellipse."},
    {"line", "Line", 3, "Drag a line."},
    {"arrow", "Arrow", 3, "Drag an arrow (points to where you release)."},
    {"text", "Text box", 4, "Click where the text should start."},
    {"note", "Note", 4, "Click to place a sticky note."},
    {"image", "Image", 4, "Drag the area for the picture, then choose the file."},
    {"signature", "Sign", 4, "Drag the area for your signature."},
    {"whiteout", "Fix word", 5, "Click a word or line to replace it (removes the original text, keeps the baseline)."},
    {"block", "Edit paragraph", 5, "Click a paragraph to rewrite it inside the same box."},
    {"redact", "Redact", 5, "Drag to permanently remove content (black box, text actually deleted)."},
    {"link", "Link", 5, "Drag the clickable area, then enter a URL."},
    {"crop", "Crop", 5, "Drag the area to keep."},
    {"dsign", "Digital sign", 6,
     "Drag where the signature block should appear, then choose your certificate. Do this LAST - later edits "
     "invalidate the signature."},
}};

const Tool* find_tool(const std::string& key) {
  for (const auto& tool : TOOLS)
    if (key == tool.key) return &tool;
  return nullptr;
}

const char* tool_cursor(const std::string& key) {
  if (key == "pan") return "fleur";
  if (key == "pen") return "pencil";
  if (key == "select") return "arrow";
  // Every other key, an unknown one included, gets the crosshair.
  return "crosshair";
}

}  // namespace oz::editor
