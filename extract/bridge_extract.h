// The Pull out data part of the bridge ("ExtractMixin").
#pragma once

#include <memory>

#include "extract/extract_job.h"

namespace oz {

class Bridge;

// Adds every Pull out data call: the job's extract_status and extract_cancel (its jobs are
// cancelled at quit) and those of this computer alone. Returns the job table the calls that
// start jobs share.
std::shared_ptr<extract::ExtractJobs> add_extract_part(Bridge& bridge);

// extract_check, extract_tables and extract_save: nothing of theirs leaves this computer.
void add_extract_local_calls(Bridge& bridge);

}  // namespace oz
