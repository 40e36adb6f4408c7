// The page calls that offer Pull out data for the open document and start an AI job on it.
#pragma once

#include <memory>

#include "base/record.h"
#include "extract/extract_job.h"

namespace oz {
class Bridge;
}

namespace oz::extract {

// The templates, the tables the finder sees and, with AI ready, each template's estimate.
Record extract_options(Bridge& bridge);

// Starts a job with the template (own fields for "own"); answers {job, parts, provider, model}.
Record extract_start(Bridge& bridge, const std::shared_ptr<ExtractJobs>& jobs, const Record& id, const Record& own);

}  // namespace oz::extract
