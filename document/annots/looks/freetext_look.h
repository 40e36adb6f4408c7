// Our own appearance for text boxes: MuPDF 1.21 draws FreeText only in regular Helvetica,
// Times and Courier and falls back to Helvetica for the bold faces.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "document/mupdf/mu_handles.h"

namespace oz {

inline constexpr double TEXTBOX_PAD = 3;
inline constexpr double TEXTBOX_LEADING = 1.3;

// Whether the text holds letters that join, reorder or run right to left: a box of such text is
// laid out by the layout writer, shaped and in visual order.
bool needs_shaping(const std::string& text);

// The width and height of such a text's lines at the size, as the layout writer draws them in
// the built-in face's family.
std::pair<double, double> shaped_size(const std::string& text, const std::string& face, double size);

// Whether the annotation is a text box whose face is one of the built-in six.
bool has_builtin_freetext_face(pdf_annot* annot);

// Writes the normal appearance from the box's text, face, size, colour, border and /Rotate,
// so the text reads upright as the page is shown.
void write_freetext_look(pdf_annot* annot);

// The text cut at line breaks (one empty line for empty text).
std::vector<std::string> lines_of(const std::string& text);

}  // namespace oz
