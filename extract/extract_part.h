// The Pull out data part of the bridge ("ExtractMixin").
#pragma once

#include <memory>

#include "extract/extract_job.h"

namespace oz {

class Bridge;

// Adds extract_status and extract_cancel; the jobs are cancelled at quit. Returns the job table
// the calls that start jobs share.
std::shared_ptr<extract::ExtractJobs> add_extract_part(Bridge& bridge);

}  // namespace oz
