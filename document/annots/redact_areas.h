// Redaction on MuPDF's content filter: removes letters and picture pixels under areas for
// good and paints what the caller asks for. MuPDF 1.21's own redaction always removes text,
// always paints black and cannot keep either, so this engine takes its place.
#pragma once

#include <optional>
#include <vector>

#include "document/mupdf/mu_handles.h"
#include "document/mupdf/page_frame.h"
#include "base/text.h"

namespace oz {

struct RedactArea {
  Rect rect;                // unrotated page space
  bool text = true;         // remove every letter whose box (less a tenth on each side) meets it
  bool pixels = true;       // blank the pixels of pictures under it (to the fill, else white)
  std::optional<Rgb> fill;  // paint the area afterwards; none paints nothing
};

struct RedactOptions {
  // Also delete the links and annotations (form fields aside) that meet a text area:
  // their addresses and notes would keep what the text said.
  bool drop_annotations = true;
};

// Rewrites page i's content stream (and instances of the forms it draws) without the
// removed letters and with the blanked pictures, then adds the fills on top.
// Vector drawings under the areas stay as they are.
void redact_areas(pdf_document* doc, int i, const std::vector<RedactArea>& areas, RedactOptions options = {});
// The same on a loaded page; answers how many letters went.
int redact_areas(pdf_page* page, const std::vector<RedactArea>& areas, RedactOptions options = {});

}  // namespace oz
