// The never-fail wrapper of the task calls and its wording table. Task sentences keep
// their wording on every system and carry no status key.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include "base/record.h"

namespace oz {

// One sentence for any failure of a task call or a task job.
std::string task_friendly(std::exception_ptr failure);

// The call's own answer, or {error: sentence} with the details in the log.
Record task_safe(std::string_view name, const std::function<Record()>& call);

}  // namespace oz
