// Page editing ("EditMixin"): adds its page calls to the bridge.
#pragma once

namespace oz {

class Bridge;

void add_edit_part(Bridge& bridge);

}  // namespace oz
