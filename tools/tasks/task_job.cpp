/*
 * Runs one task on behalf of a job and reports its results or its failure there. execute_task
 * takes the save folder out of the options, then either lets the tool return its own result paths
 * or goes through run_wrapped. That gives the tool a temporary folder, checks what appears in it,
 * matches each entry to a source item and places it under a free name. Lines sent through progress
 * land in the job's log, where those starting with "FAILED" later decide whether a run without
 * results is an error.
 */
#include "tools/tasks/task_job.h"

#include <algorithm>

#include "base/errors.h"
#include "base/log.h"
#include "base/safe.h"
#include "base/text.h"
#include "document/mupdf/freed_memory.h"
#include "shell/files/places.h"
#include "tools/pdf/tool_pdf.h"
#include "tools/task_safe.h"
#include "tools/tasks/task_items.h"
#include "tools/tasks/task_place.h"
#include "tools/tool_support.h"

namespace oz {

namespace fs = std::filesystem;

namespace {

// The result's name with the task's suffix where it applies.
std::string result_name(const Task& task, const fs::path& entry, const std::optional<fs::path>& source) {
  // The suffix is added only to a file that still bears its source's stem. With the suffix "-new",
  // "report.pdf" from "report.pdf" becomes "report-new.pdf", while "report_1.pdf" keeps its name.
  // Unless suffix_when is "always", a changed extension keeps the name too, as it already differs
  // from the source's.
  std::string name = entry.filename().string();
  std::error_code ec;
  if (task.suffix.empty() || !source || fs::is_directory(entry, ec)) return name;
  if (entry.stem().string() != item_stem(*source)) return name;
  bool same_ext = ascii_lower(entry.extension().string()) == ascii_lower(source->extension().string());
  if (task.suffix_when != "always" && !same_ext) return name;
  return entry.stem().string() + task.suffix + entry.extension().string();
}

fs::path destination(const Task& task, const fs::path& save_to, const std::optional<fs::path>& source) {
  // The chosen folder wins, then the folder of the source. source_for finds a source whenever
  // there are items, so task.dest and the home folder serve only runs without items.
  if (!save_to.empty()) return save_to;
  if (source) return fs::absolute(*source).parent_path();
  if (task.dest)
    if (auto dest = task.dest()) return *dest;
  return home_dir();
}

std::vector<fs::path> entries_by_lower_name(const fs::path& folder) {
  std::vector<fs::path> entries;
  // The iterator gives entries in no set order; sorting makes the order of placing, and so of the
  // outputs, steady.
  for (const auto& e : fs::directory_iterator(folder)) entries.push_back(e.path());
  std::sort(entries.begin(), entries.end(),
            [](const fs::path& a, const fs::path& b) { return ascii_lower(a.filename().string()) < ascii_lower(b.filename().string()); });
  return entries;
}

// A PDF result that can't be read back or holds no pages is never placed.
bool readable_result(const fs::path& entry) {
  std::error_code ec;
  if (!fs::is_regular_file(entry, ec) || ascii_lower(entry.extension().string()) != ".pdf") return true;
  try {
    open_tool_pdf(entry);
    return true;
  } catch (...) {
    return false;
  }
}

void run_wrapped(Job& job, const Task& task, const Paths& items, Record options, const fs::path& save_to,
                 const Progress& progress) {
  TempFolder temp("kavrin_");
  // Set after the page's options were taken in, so an "outdir" sent with them is overwritten. The
  // paths that run returns are ignored here: what lies in the folder counts.
  options["outdir"] = temp.path().string();
  task.run(items, options, progress);
  int placed = 0;
  for (const fs::path& entry : entries_by_lower_name(temp.path())) {
    if (!readable_result(entry)) {
      // The line must start with "FAILED" to be counted below, together with lines the tool itself
      // logged that way.
      progress("FAILED " + entry.filename().string() + ": the result came out without readable pages");
      continue;
    }
    auto source = source_for(entry.filename().string(), items);
    fs::path where = place_result(entry, destination(task, save_to, source), result_name(task, entry, source));
    job.add_output(task_output(task, where, source));
    ++placed;
  }
  int failed = job.count_lines_starting("FAILED");
  // One placed result is enough for success, and the failures then stay in the log. A run with
  // neither results nor failures also ends normally, with no outputs.
  if (placed > 0 || failed == 0) return;
  throw ToolError("It didn't work for " + std::to_string(failed) + " file" + (failed == 1 ? "" : "s") +
                  ". The file may be damaged or protected - see Details.");
}

}  // namespace

std::optional<fs::path> source_for(const std::string& name, const Paths& items) {
  if (items.empty()) return std::nullopt;
  const fs::path* best = nullptr;
  size_t best_length = 0;
  for (const fs::path& item : items) {
    std::string stem = item_stem(item);
    // For "ab-1.pdf" with the items "a.pdf" and "ab.pdf" both stems fit, and "ab" wins with length
    // 2 over 1. The strict comparison leaves the earlier item in place on a tie.
    if (name.rfind(stem, 0) == 0 && (!best || stem.size() > best_length)) {
      best = &item;
      best_length = stem.size();
    }
  }
  return best ? *best : items.front();
}

Record task_output(const Task& task, const fs::path& placed, const std::optional<fs::path>& source) {
  std::error_code ec;
  bool is_dir = fs::is_directory(placed, ec);
  Record out{{"path", placed.string()},
             {"name", placed.filename().string()},
             {"is_dir", is_dir},
             {"folder", placed.parent_path().string()}};
  if (!is_dir) out["size"] = size_text(fs::file_size(placed, ec));
  // The note needs the source still on disk to read its size, so a source that is gone gives none.
  if (task.id == "smaller" && source && fs::is_regular_file(*source, ec) && !is_dir)
    out["note"] = size_text(fs::file_size(*source, ec)) + " → " + size_text(fs::file_size(placed, ec));
  return out;
}

void execute_task(Job& job, const Task& task, const Paths& items, Record options) {
  // What a task held (whole documents, their objects and buffers) goes back to the system when
  // it ends, however it ends: freed in small pieces, it would stay with the allocator.
  struct GiveBack {
    // give_back is declared ahead of the other locals, so it is destroyed after them, once what
    // they held has been freed.
    ~GiveBack() { give_back_freed_memory(); }
  } give_back;
  Progress progress = [&job](const std::string& line) { job.log(line); };
  log().info("task " + task.id + " started on " + std::to_string(items.size()) + " item(s)");
  try {
    fs::path save_to;
    if (options.contains("save_to")) {
      if (options["save_to"].is_string()) save_to = trimmed(options["save_to"].get<std::string>());
      // Taken out so that the tool never sees it. A value that isn't text is dropped as well,
      // which leaves the choice of folder to destination.
      options.erase("save_to");
    }
    std::error_code ec;
    // Tested before the tool runs, so no work is done for a folder that isn't there.
    if (!save_to.empty() && !fs::is_directory(save_to, ec))
      throw ToolError("The folder chosen under 'Save results in' doesn't exist any more.");
    if (!task.run) {
      // Runs nothing: the page does the work.
    } else if (task.wrap) {
      run_wrapped(job, task, items, options, save_to, progress);
    } else {
      // Such a tool has placed its files itself. Paths that don't exist are passed over, and with
      // no source given there is no size note.
      for (const fs::path& result : task.run(items, options, progress))
        if (fs::exists(result, ec)) job.add_output(task_output(task, result, std::nullopt));
    }
    job.set_progress("Done.");
    job.finish();
    log().info("task " + task.id + " done: " + std::to_string(job.snapshot()["outputs"].size()) + " output(s)");
  } catch (const ToolError& e) {
    // A ToolError is an expected stop and gets one plain line; other failures are logged as errors
    // with their full description.
    log().info("task " + task.id + " stopped: " + e.what());
    job.fail(task_friendly(std::current_exception()));
  } catch (...) {
    log().error("task " + task.id + " failed:\n" + describe_failure(std::current_exception()));
    job.fail(task_friendly(std::current_exception()));
  }
}

}  // namespace oz
