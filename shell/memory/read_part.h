// Document memory on the bridge: the key worked out at opening, the memory carried over to
// saved copies, bookmarks that follow their pages, and the page calls doc_remember,
// doc_memory and forget_carry_on.
#pragma once

namespace oz {

class Bridge;

// Fills the memory hooks and adds the calls (owner "ReadMixin").
void add_read_part(Bridge& bridge);

}  // namespace oz
