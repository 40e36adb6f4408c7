// The tools part of the bridge: PDF copies of other files for the document calls, and
// the task calls of the helper programs.
#pragma once

namespace oz {

class Bridge;

// Fills the conversion hooks and adds the add-on and job status calls.
void add_tools_part(Bridge& bridge);

}  // namespace oz
