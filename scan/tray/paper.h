// Paper for scanned pages: the sizes, the default by the computer's region, and where a
// picture sits on its page.
#pragma once

#include <string>
#include <string_view>

#include "document/mupdf/mu_pdf.h"  // PagePlace

namespace oz::scan {

struct PaperSize {
  double w, h;  // points, portrait
};
inline constexpr PaperSize A4{595.28, 841.89};
inline constexpr PaperSize LETTER{612.0, 792.0};

inline constexpr double PAGE_MARGIN = 18;    // points round a picture; half of it when cleaned
inline constexpr int PAGE_LONG_PX = 2200;    // longest side of a picture put into the PDF
inline constexpr double PICTURE_PPI = 200;   // paper "image": the page is the picture at this density

// "letter" when the locale name's country (en_US, English_United States.1252) writes on
// Letter paper, else "a4".
std::string paper_for_locale(std::string_view name);

// The paper of this process's locale: the first set of LC_ALL, LC_PAPER and LANG.
std::string default_paper();

// The page for a picture of px_w x px_h pixels: "image" is the picture's own size at
// PICTURE_PPI; "letter" and any other name (A4) turn landscape for a wide picture, which is
// fitted inside the margin and centred.
PagePlace place_picture(int px_w, int px_h, const std::string& paper, bool cleaned);

}  // namespace oz::scan
