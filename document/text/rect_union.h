// The box around two boxes, as the text layer grows line and paragraph boxes.
#pragma once

#include <algorithm>

#include "document/mupdf/page_frame.h"

namespace oz {

inline Rect unite(Rect a, Rect b) {
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

}  // namespace oz
