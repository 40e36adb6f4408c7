/*
 * Drives a task the way the page does, waits for its job to stop, and makes small input files. The
 * job is found again through the shared registry by the id in the start reply. HomeAt changes the
 * environment of the whole process, so its effect reaches beyond the object holding it.
 */
#include "tests/tools/tasks/task_test_util.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "tests/support/pdf_fixtures.h"
#include "tests/support/wait.h"
#include "tests/tools/pdf_picture/tool_fixtures.h"
#include "tools/jobs.h"
#include "tools/tasks/task_calls.h"

namespace oz::test {

namespace fs = std::filesystem;

Record run_task(const std::string& id, const std::vector<std::string>& paths, const Record& options) {
  Record started = task_run_call(id, paths, options);
  // A refused start has no job to wait for, so the reply itself goes back with its "error".
  if (!started.contains("job")) return started;
  JobPtr job = job_registry().find(started["job"].get<std::string>());
  test::wait_until([&] { return !job->running(); }, std::chrono::minutes(10));
  return job->snapshot();
}

void write_text(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

void write_pdf(const fs::path& file, const std::string& words, const std::string& password) {
  std::string bytes = pages_pdf({{0, 0, 612, 792, 0, words}});
  if (password.empty()) {
    write_text(file, bytes);
    return;
  }
  write_text(file, protected_pdf(password, 1));
}

HomeAt::HomeAt(const fs::path& home) {
  const char* old = std::getenv("HOME");
  old_ = old ? old : "";
  setenv("HOME", home.c_str(), 1);
  // Where set, this takes precedence over the .config folder under HOME and would lead settings
  // away from the test's folder.
  unsetenv("XDG_CONFIG_HOME");
}

HomeAt::~HomeAt() { setenv("HOME", old_.c_str(), 1); }

}  // namespace oz::test
