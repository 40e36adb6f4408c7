// The task page calls: task_list, task_prepare, task_pick, task_run and rename_preview.
#pragma once

#include <string>
#include <vector>

#include "base/record.h"

namespace oz {

class Bridge;
class PageWindow;

Record task_prepare_call(const std::string& id, const std::vector<std::string>& paths);
Record task_pick_call(PageWindow* window, const std::string& id);
Record task_run_call(const std::string& id, const std::vector<std::string>& paths, const Record& options);
Record rename_preview_call(const std::vector<std::string>& paths, const Record& options);

// Adds the calls (owner TaskMixin, each behind the task wrapper).
void add_task_calls(Bridge& bridge);

}  // namespace oz
