// The page calls of saved signatures, picture previews and stamps on every page.
#pragma once

#include "base/args.h"
#include "base/record.h"

namespace oz {

class Bridge;
class CallTable;

// The slot calls and image_info touch no document and take no lock.
Record signature_get(Bridge& bridge, const Args& args);
Record signature_fonts(Bridge& bridge, const Args& args);
Record signature_set(Bridge& bridge, const Args& args);
Record signature_preview(Bridge& bridge, const Args& args);
Record signature_clear(Bridge& bridge, const Args& args);
Record image_info(Bridge& bridge, const Args& args);
Record place_on_every_page(Bridge& bridge, const Args& args);

void add_stamp_calls(CallTable& calls);

}  // namespace oz
