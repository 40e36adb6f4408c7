// The area the blackout tests cover on their 600 x 800 pages: page x 100..300, y 200..400,
// user y 400..600.
#pragma once

#include "document/mupdf/page_frame.h"

namespace oz::test {

constexpr Rect AREA = {100, 200, 300, 400};

}  // namespace oz::test
