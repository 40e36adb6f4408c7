// A page's text as MuPDF's plain text extraction writes it, and whether the page draws pictures.
#pragma once

#include <string>

#include "document/mupdf/mu_handles.h"

namespace oz {

// Lines end with a newline, blocks with an empty line; the page's own contents, no annotations.
std::string page_plain_text(pdf_page* page);

// The parts of page_plain_text, for a reading that feeds other devices in the same run of the
// page: the structured text it runs the page into untransformed, with default options, and the
// text it writes of it.
fz_stext_page* new_plain_stext(fz_context* ctx, pdf_page* page);  // call inside fz_try
std::string plain_text_of(fz_stext_page* stext);

// Whether the page's contents draw at least one image (an image or an image mask).
bool page_draws_images(pdf_page* page);

}  // namespace oz
