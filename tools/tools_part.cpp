/*
 * Connects the tools to the page. Page calls are registered under their names, with their work run
 * inside task_safe, and the hooks give the bridge the file conversions. The registered functions
 * take their arguments by position and check how many came before doing any work.
 */
#include "tools/tools_part.h"

#include "shell/bridge/bridge.h"
#include "tools/addons.h"
#include "tools/convert/convert.h"
#include "tools/jobs.h"
#include "tools/sample/sample_copy.h"
#include "tools/task_safe.h"
#include "tools/tasks/task_calls.h"
#include "tools/textclean/text_transform.h"

namespace oz {

namespace {

Record task_status(const Args& args) {
  args.at_most(1);
  std::string id = args.text(0);
  JobPtr job = job_registry().find(id);
  // An unknown id is answered with an error record instead of an exception.
  if (!job) return Record{{"error", "That job has finished and been forgotten - run it again."}};
  return job->snapshot();
}

void add_task_call(Bridge& bridge, const std::string& name, std::function<Record(const Args&)> fn) {
  // The name and function are captured by copy, because the registered call outlives this
  // function's arguments.
  bridge.calls().add(PageCall{name, "TaskMixin", Wrapper::own, [name, fn](Bridge&, const Args& args) {
                                return task_safe(name, [&] { return fn(args); });
                              }});
}

}  // namespace

void add_tools_part(Bridge& bridge) {
  add_task_call(bridge, "task_status", task_status);
  add_task_call(bridge, "addons", [](const Args& args) {
    args.at_most(0);
    return addons_call();
  });
  add_task_call(bridge, "addon_install", [](const Args& args) {
    args.at_most(1);
    return addon_install_call(args.text(0));
  });
  add_task_call(bridge, "text_transform", [](const Args& args) {
    args.at_most(2);
    // Missing arguments count as empty, and an empty mode names no clean-up, so the text comes
    // back unchanged.
    return text_transform_call(args.optional_text(0).value_or(""), args.optional_text(1).value_or(""));
  });

  add_task_calls(bridge);
  add_sample_calls(bridge);

  bridge.hooks.can_open = [](const std::filesystem::path& path) { return can_open(path); };
  bridge.hooks.to_pdf = [](const std::filesystem::path& src, const std::filesystem::path& folder) {
    return to_pdf(src, folder).record();
  };
  // A fresh vector is built from OPENABLE whenever the hook is called.
  bridge.hooks.openable = [] { return std::vector<std::string>(OPENABLE.begin(), OPENABLE.end()); };
}

}  // namespace oz
