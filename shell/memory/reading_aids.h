// Reading aids: focus mode, the contents list, search and the details table.
#pragma once

namespace oz {

class Bridge;

// Adds fullscreen, outline, search and details (owner "ReadMixin").
void add_reading_aids(Bridge& bridge);

}  // namespace oz
