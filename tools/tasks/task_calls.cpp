/*
 * Answers the task page: describes a task for the chosen files, opens the picker, starts the job
 * and previews a rename. add_task_calls registers each call behind task_safe, so a throw, even
 * from reading the arguments, comes back as an error record. Prepare and the rename preview pass
 * the paths through check_files; run does so afresh for tasks that pick items, without relying on
 * an earlier prepare. Run then fills in option defaults and hands the items and options to a job,
 * whose body is execute_task.
 */
#include "tools/tasks/task_calls.h"

#include <set>

#include "base/errors.h"
#include "base/path_args.h"
#include "shell/bridge/bridge.h"
#include "shell/startup/page_window.h"
#include "tools/addons.h"
#include "tools/files/file_tools.h"
#include "tools/task_safe.h"
#include "tools/tasks/task_items.h"
#include "tools/tasks/task_job.h"
#include "tools/tasks/task_registry.h"

namespace oz {

namespace fs = std::filesystem;

namespace {

constexpr const char* UNKNOWN_TASK = "That task doesn't exist.";

// On Linux no program stands in for an add-on: a task that names one needs it.
const Addon* needed_addon(const Task& task) { return task.addon.empty() ? nullptr : find_addon(task.addon); }

// A search that throws counts as not installed, so the user is asked to install the add-on and
// doesn't see the search's own error.
bool installed(const Addon& addon) {
  try {
    return addon.find().has_value();
  } catch (...) {
    return false;
  }
}

// A missing argument becomes an empty record, while one of another type is refused.
Record option_record(const Args& args, size_t i) {
  if (!args.has(i)) return Record::object();
  if (!args.at(i).is_object()) throw ArgError("options must be a record");
  return args.at(i);
}

Record file_entry(const fs::path& item) {
  std::error_code ec;
  bool dir = fs::is_directory(item, ec);
  // A folder sent with a slash at the end has no file name: "/home/a/" is first cut to "/home/a",
  // which gives the name "a".
  fs::path named = item.has_filename() ? item : item.parent_path();
  return Record{{"path", item.string()},
                {"name", named.filename().string()},
                {"is_dir", dir},
                {"size", dir ? std::string("folder") : size_text(fs::file_size(item, ec))}};
}

void add(Bridge& bridge, const std::string& name, std::function<Record(Bridge&, const Args&)> fn) {
  // The outer lambda is kept by the bridge, so it copies name and fn. The inner one may hold
  // references, because task_safe runs it before returning.
  bridge.calls().add(PageCall{name, "TaskMixin", Wrapper::own, [name, fn](Bridge& b, const Args& args) {
                                return task_safe(name, [&] { return fn(b, args); });
                              }});
}

}  // namespace

Record task_prepare_call(const std::string& id, const std::vector<std::string>& paths) {
  const Task* task = find_task(id);
  if (!task) return Record{{"error", UNKNOWN_TASK}};
  // Rejected items don't fail the call: one sentence names them, while the files and options are
  // worked out from the accepted ones.
  CheckedItems checked = check_files(*task, paths);
  Record files = Record::array();
  for (const fs::path& item : checked.accepted) files.push_back(file_entry(item));
  const Addon* addon = needed_addon(*task);
  return Record{{"task", task_meta(*task)},
                {"rejected", checked.rejected ? Record(*checked.rejected) : Record()},
                {"files", files},
                {"options", options_for(*task, checked.accepted)},
                {"addon", addon ? addon_status(*addon) : Record()}};
}

Record task_pick_call(PageWindow* window, const std::string& id) {
  const Task* task = find_task(id);
  if (!task) return Record{{"error", UNKNOWN_TASK}};
  if (!window) return Record{{"error", "File pickers only work in the app window."}};
  Record paths = Record::array();
  // A folder task gets at most one path from each call. When the dialog gives no folder, the list
  // stays empty, which is an answer and not an error.
  if (task->pick == "folders") {
    if (auto folder = window->folder_dialog()) paths.push_back(folder->string());
    return Record{{"paths", paths}};
  }
  std::vector<FileFilter> filters;
  if (!task->exts.empty()) {
    FileFilter kind{task->picker + " (", {}};
    std::string joined;
    for (const std::string& ext : task->exts) {  // the set is sorted
      // The extensions ".jpg" and ".png" give "*.jpg;*.png" for the label, while the patterns are
      // kept as separate entries.
      joined += (joined.empty() ? "*" : ";*") + ext;
      kind.patterns.push_back("*" + ext);
    }
    kind.label += joined + ")";
    filters.push_back(kind);
  }
  filters.push_back(FileFilter{"All files (*.*)", {"*"}});
  for (const fs::path& p : window->open_dialog(filters, true)) paths.push_back(p.string());
  return Record{{"paths", paths}};
}

Record task_run_call(const std::string& id, const std::vector<std::string>& paths, const Record& given) {
  const Task* task = find_task(id);
  if (!task) return Record{{"error", UNKNOWN_TASK}};
  Record options = given.is_object() ? given : Record::object();
  // A task that picks no items ignores the paths: the list stays empty and the checks on the
  // number of files are skipped.
  CheckedItems checked = task->picks_items() ? check_files(*task, paths) : CheckedItems{};
  Paths items = checked.accepted;
  if (task->picks_items()) {
    if (items.empty()) return Record{{"error", "Add some " + task->accepts + " first."}};
    // The count of those that can be used, and which were given but can't be.
    if (int(items.size()) < task->min_files)
      return Record{{"error", "Add at least " + std::to_string(task->min_files) + " " + task->accepts + " - you have " +
                                  std::to_string(items.size()) + "." + (checked.rejected ? " " + *checked.rejected : "")}};
  }
  // Tested before a job exists, so a missing add-on is told at once as the answer of the call.
  if (const Addon* addon = needed_addon(*task); addon && !installed(*addon))
    return Record{{"error", std::string("This needs the free ") + addon->name + " add-on - install it first."}};
  for (const Record& o : options_for(*task, items)) {
    std::string key = o["key"].get<std::string>();
    // usable_path is called only for what it may throw: its result is dropped and the option keeps
    // the text as sent. A throw here reaches task_safe before a job has started.
    if (o["kind"] == "folder" && options.contains(key) && options[key].is_string())
      usable_path(options[key].get<std::string>());
    // Only an absent key gets its default; a value that was sent stays as it is.
    if (!options.contains(key)) options[key] = o["default"];
  }
  auto job = std::make_shared<Job>(task->id);
  // The job can outlive this call, so items and options are captured by value. Of the task only
  // the pointer is copied, so the registry must keep it valid for as long as the job runs.
  return job_registry().start(job, [task, items, options](Job& j) { execute_task(j, *task, items, options); });
}

Record rename_preview_call(const std::vector<std::string>& paths, const Record& given) {
  // The pointer is used without a test, so the registry has to hold a task with this id.
  const Task& task = *find_task("rename");
  CheckedItems checked = check_files(task, paths);
  Record options = given.is_object() ? given : Record::object();
  Record tool{{"mode", rename_mode_of(text_option(options, "mode"))},
              {"text", text_option(options, "text")},
              {"replace", text_option(options, "replace")},
              {"start", int_option(options, "start", 1)}};
  Record rows = Record::array();
  std::set<std::string> proposed;
  int changes = 0;
  for (const auto& [old_path, new_path] : rename_preview(checked.accepted, tool)) {
    bool changed = old_path.filename() != new_path.filename();
    std::error_code ec;
    // symlink_status doesn't follow links, so a link whose target is gone still counts as a taken
    // name. A name held by a file that would itself be renamed is a clash too: with "a" to "b" and
    // "b" to "c", the first row clashes because "b" is on disk.
    bool clash = changed && (fs::exists(fs::symlink_status(new_path, ec)) || proposed.count(new_path.string()) > 0);
    // Entered only after the test above, or a changed row would clash with itself. Whole paths are
    // kept, so equal names in different folders don't meet.
    proposed.insert(new_path.string());
    if (changed && !clash) ++changes;
    rows.push_back(Record{{"old", old_path.filename().string()},
                          {"new", new_path.filename().string()},
                          {"changed", changed},
                          {"clash", clash}});
  }
  return Record{{"rows", rows},
                {"changes", changes},
                {"rejected", checked.rejected ? Record(*checked.rejected) : Record()}};
}

void add_task_calls(Bridge& bridge) {
  add(bridge, "task_list", [](Bridge&, const Args& a) {
    a.at_most(0);
    return task_list_call();
  });
  add(bridge, "task_prepare", [](Bridge&, const Args& a) {
    a.at_most(2);
    return task_prepare_call(a.text(0), path_list_arg(a, 1));
  });
  add(bridge, "task_pick", [](Bridge& b, const Args& a) {
    a.at_most(1);
    return task_pick_call(b.window(), a.text(0));
  });
  add(bridge, "task_run", [](Bridge&, const Args& a) {
    a.at_most(3);
    return task_run_call(a.text(0), path_list_arg(a, 1), option_record(a, 2));
  });
  add(bridge, "rename_preview", [](Bridge&, const Args& a) {
    a.at_most(2);
    return rename_preview_call(path_list_arg(a, 0), option_record(a, 1));
  });
}

}  // namespace oz
