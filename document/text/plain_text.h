// A page's text as MuPDF's plain text extraction writes it, and whether the page draws pictures.
#pragma once

#include <string>

#include "document/mupdf/mu_handles.h"

namespace oz {

// Lines end with a newline, blocks with an empty line; the page's own contents, no annotations.
std::string page_plain_text(pdf_page* page);

// Whether the page's contents draw at least one image (an image or an image mask).
bool page_draws_images(pdf_page* page);

}  // namespace oz
