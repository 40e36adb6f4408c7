// A page saved as a PNG picture beside the document.
#pragma once

#include "base/args.h"
#include "base/record.h"

namespace oz {

class Bridge;
class CallTable;

// i, dpi (200 by default, kept within 50 to 600 and to the largest picture the app renders).
Record page_picture(Bridge& bridge, const Args& args);

void add_page_picture_call(CallTable& calls);

}  // namespace oz
