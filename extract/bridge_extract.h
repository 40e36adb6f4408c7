// The Pull out data part of the bridge ("ExtractMixin").
#pragma once

namespace oz {

class Bridge;

// Adds extract_check, extract_tables and extract_save.
void add_extract_part(Bridge& bridge);

}  // namespace oz
