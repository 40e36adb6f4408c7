// The id of a background job, as the page polls it.
#pragma once

#include <string>

namespace oz {

// 12 lower-case hexadecimal digits: the random head of a version-4 UUID.
std::string new_job_id();

}  // namespace oz
