// The page calls of pictures on a page.
#pragma once

#include "base/args.h"
#include "base/record.h"

namespace oz {

class Bridge;
class CallTable;

Record picture_get(Bridge& bridge, const Args& args);
Record picture_copy(Bridge& bridge, const Args& args);
Record picture_save(Bridge& bridge, const Args& args);
Record picture_replace(Bridge& bridge, const Args& args);

void add_picture_calls(CallTable& calls);

}  // namespace oz
