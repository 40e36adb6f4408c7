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
  bool drawings = false;    // cut the vector drawings under it, in forms too
};

struct RedactOptions {
  // Also delete the links, annotations and form boxes that meet an area, with their notes,
  // popups and values: they would keep what the page said there.
  bool drop_annotations = true;
};

// What went besides what was drawn.
struct RedactTally {
  int letters = 0;
  int comments = 0;   // annotations other than links and popups
  int form_boxes = 0;
};

// Rewrites page i's content stream without the removed letters, the blanked pictures and
// the cut drawings, then adds the fills on top; the page's thumbnail goes too. A form drawn
// over an area that loses anything is replaced, for this page only, by a filtered copy
// (nested forms alike); other pages keep the original.
RedactTally redact_areas(pdf_document* doc, int i, const std::vector<RedactArea>& areas, RedactOptions options = {});
// The same on a loaded page; answers how many letters went. With drop_annotations, the
// page's list of annotations is stale afterwards: load the page again.
int redact_areas(pdf_page* page, const std::vector<RedactArea>& areas, RedactOptions options = {});

}  // namespace oz
