// Pictures and typed names written into a page's own contents (not as annotations), laid
// out as the page is shown so they read upright on a turned page. One undo step each.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/text.h"
#include "document/model/pdf_model.h"

namespace oz {

// The picture file scaled into the rectangle (page space) with its proportions kept, centred.
// A file that is no picture we read: UserError PICTURE_UNREADABLE before any change.
void add_image(PdfModel& model, int i, Rect rect, const std::filesystem::path& picture);
// The same for picture bytes MuPDF reads (a saved signature's PNG).
void add_image_bytes(PdfModel& model, int i, Rect rect, std::string_view picture);

// The name as text in the handwriting face of the font file (or Times Italic without one),
// sized to fit the rectangle and centred in it. A blank name: "Type your name first.".
void add_typed_signature(PdfModel& model, int i, Rect rect, const std::string& name,
                         const std::optional<std::filesystem::path>& font_file, Rgb colour);

// The size a typed name is written at in a box w x h (as shown): the smaller of the width
// over its length at size 1 (after 4 pt of margin) and 0.9 times the height over the face's
// height, never below 4.
double typed_name_size(double box_w, double box_h, double width_at_1, double ascender, double descender);

}  // namespace oz
