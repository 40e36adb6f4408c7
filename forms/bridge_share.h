// The sharing part of the bridge ("ShareMixin"): copies of the open document to hand on. It
// holds no state of its own.
#pragma once

namespace oz {

class Bridge;

void add_share_part(Bridge& bridge);

}  // namespace oz
