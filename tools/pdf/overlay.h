// Drawings laid on top of PDF pages as the pages are shown: a one-page drawing in the shown
// frame, placed on the page as a form XObject turned with its /Rotate and moved to its
// crop box.
#pragma once

#include <string>

#include "document/mupdf/mu_handles.h"

namespace oz {

// A font put into the document once for all its overlays, and what measures and encodes
// text in it.
class OverlayFont {
 public:
  // The built-in face `code` ("helv", "hebo") when it can write the text, else a Unicode
  // font embedded in the document. ToolError when no font here has the letters.
  OverlayFont(pdf_document* doc, const std::string& code, const std::string& sample_text);

  double width(const std::string& text, double size) const;
  // The text as a PDF string operand in the font's encoding.
  std::string operand(const std::string& text) const;
  pdf_obj* object() const { return ref_.get(); }

 private:
  FontPtr font_;
  bool glyph_ids_ = false;
  ObjPtr ref_;
};

// The resources every overlay of a document draws with: the font as /F, and /GS filling
// with the given opacity.
ObjPtr overlay_resources(pdf_document* doc, const OverlayFont& font, double opacity);

struct ShownSize {
  double width = 0, height = 0;
};
ShownSize shown_size(pdf_document* doc, int page);

// Lays the operators (PDF user space of the shown page: origin at its bottom left, y up)
// on top of the page.
void overlay_pdf(pdf_document* doc, int page, const std::string& operators, pdf_obj* resources);

// A number for content operators.
std::string pdf_number(double value);

}  // namespace oz
