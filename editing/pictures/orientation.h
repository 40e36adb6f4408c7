// How a page shows a picture: turned a quarter (transposed) and mirrored either way.
#pragma once

#include <mupdf/fitz.h>
#include <vips/vips8>

namespace oz {

struct Orientation {
  bool transpose = false, flip_lr = false, flip_tb = false;
  bool plain() const { return !transpose && !flip_lr && !flip_tb; }
};

// From a display matrix (unit square, 0,0 = the picture's top left, to the page as shown).
Orientation orientation(fz_matrix m);

// Transposition, then the left-right flip, then the top-bottom flip; `unorient` undoes it.
vips::VImage orient(vips::VImage image, Orientation o);
vips::VImage unorient(vips::VImage image, Orientation o);

}  // namespace oz
