// The body of a task job: runs the tool and places each result under a free name.
#pragma once

#include <filesystem>

#include "base/record.h"
#include "tools/jobs.h"
#include "tools/tasks/task_registry.h"

namespace oz {

// The item a result came from: the one whose stem begins the result's name (longest
// wins, earlier on a tie), else the first item; none without items.
std::optional<std::filesystem::path> source_for(const std::string& result_name, const Paths& items);

// path, name, is_dir, folder, size (files), and the size note of "Make smaller".
Record task_output(const Task& task, const std::filesystem::path& placed, const std::optional<std::filesystem::path>& source);

// Runs the task on the job's thread; ends the job "done" or "error".
void execute_task(Job& job, const Task& task, const Paths& items, Record options);

}  // namespace oz
