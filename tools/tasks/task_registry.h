// The fixed list of tasks the home screen and "More tools" offer: their wording, what they
// take, their option forms and the tool each one runs.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/record.h"
#include "tools/tool_options.h"

namespace oz {

// The tool call of a task: the items, the filled-in options (with outdir when wrapped).
using TaskRun = std::function<Paths(const Paths&, const Record&, const Progress&)>;

struct Task {
  std::string id, title, desc, group, icon, tint;
  TaskRun run;                      // empty: runs nothing (the page does the work)
  std::set<std::string> exts;       // lower case with the dot; empty: any
  std::string accepts = "files";
  std::string pick = "files";       // files, folders, none, text
  std::vector<Record> options;      // TaskOption records in form order
  std::string verb = "Start";
  int min_files = 1;
  bool reorder = false;
  std::string addon;                // add-on key, or empty
  bool wrap = true;
  std::string suffix;
  std::string suffix_when = "same_ext";
  bool home = false;
  std::function<Record(const Paths&)> defaults;               // option defaults from the items
  std::function<std::optional<std::filesystem::path>()> dest;  // where item-less results go
  std::string picker = "Files";

  bool picks_items() const { return pick == "files" || pick == "folders"; }
};

// "PDF", "Pictures", "Spreadsheets", "Files & folders", "Video & audio", "Text".
const std::vector<std::string>& task_groups();
// Every task in page order.
const std::vector<Task>& all_tasks();
// The task of that id, or null.
const Task* find_task(const std::string& id);

// What the page gets of a task (TaskInfo).
Record task_meta(const Task& task);
// The task's options, "Save results in" last when wrapped and picking items, with the
// item-based defaults filled in when items are given.
std::vector<Record> options_for(const Task& task, const Paths& items);
// The page call: {groups, tasks}.
Record task_list_call();

// Label tables: a label they don't hold gives the fallback.
double opacity_of(const std::string& label);
std::string office_format_of(const std::string& label);
int picture_size_of(const std::string& label);
std::string media_format_of(const std::string& label);
std::string rename_mode_of(const std::string& label);

// True only for true, 1, "1", "true", "True", "on" and "yes".
bool truthy(const Record& options, const char* key);

}  // namespace oz
