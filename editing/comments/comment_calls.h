// The comments list: every comment, mark and link of the document, and deleting one.
#pragma once

#include "base/args.h"
#include "base/record.h"

namespace oz {

class Bridge;
class CallTable;

Record comments(Bridge& bridge, const Args& args);
Record comment_delete(Bridge& bridge, const Args& args);

void add_comment_calls(CallTable& calls);

}  // namespace oz
