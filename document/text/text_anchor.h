// MuPDF 1.21's content filter, when it removes every letter of a text object, keeps that
// object's moves (Td, TD, T*) and adds them to the next object's first move, so the next
// text lands elsewhere on the page. A `1 0 0 1 0 0 Tm` right after each BT, which sets what BT
// sets anyway, makes the filter start each object afresh.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "document/mupdf/mu_handles.h"

namespace oz {

// The content with the matrix written after every BT operator; none when it has no BT.
std::optional<std::string> anchored_content(std::string_view content);

// Anchors the page's content streams and the forms its resources draw, nested ones too.
// The page's contents become one new stream, whose object number is answered (0 when the
// contents have no BT and stay as they were).
int anchor_text_objects(pdf_page* page);

}  // namespace oz
