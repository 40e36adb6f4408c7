// Which of the chosen items a task takes, and the sentence about the others.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/tasks/task_registry.h"

namespace oz {

struct CheckedItems {
  Paths accepted;                       // each as sent, in the order given
  std::optional<std::string> rejected;  // the sentence naming the others
};

// Each file once (by device and inode: "Report.pdf" and "report.pdf" are two files);
// missing, wrong-kind and locked items named in the sentence.
CheckedItems check_files(const Task& task, const std::vector<std::string>& paths);

// "a", "a and b", "a, b and c", "4 files".
std::string names_of(const std::vector<std::string>& names);
// "0 bytes", "1023 bytes", "1 KB", "1.5 KB", "2 GB".
std::string size_text(std::uintmax_t bytes);

}  // namespace oz
