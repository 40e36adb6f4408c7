// An annotation's normal look made from a content stream and the fonts and pictures it names:
// the one writer of our own looks for text boxes, form boxes and lists.
#pragma once

#include <string>
#include <vector>

#include "document/mupdf/mu_handles.h"

namespace oz {

struct LookResource {
  enum Kind { font, picture } kind;
  std::string name;  // as the content names it
  pdf_obj* obj;      // borrowed
};

// A form of `bbox` under `matrix` becomes the annotation's normal look; MuPDF is told the look
// is new, and a form box is marked clean so MuPDF doesn't redraw it its own way at its next update.
void put_look_form(pdf_annot* annot, const std::string& content, fz_rect bbox, fz_matrix matrix,
                   const std::vector<LookResource>& resources);

// A number as looks write it, with three decimals.
std::string look_number(double v);

// A new Helvetica font object in WinAnsi for the content's /Helv.
ObjPtr helvetica_winansi(pdf_document* doc);

}  // namespace oz
