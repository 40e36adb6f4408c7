// The program's resident memory at rest (orlenzo --serve, as ps sees it) when started, and
// after each of five Combines of 100 of Debian's TeX Live manuals run as the task page runs
// them; the goal is to be back within 50 MB of the start. Not run by CI.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/record.h"
#include "tests/support/app_process.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

double rss_mib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024;
  return 0;
}

std::vector<std::string> texlive_manuals(size_t count) {
  std::vector<std::string> found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator("/usr/share/doc/texlive-doc", ec);
       it != fs::recursive_directory_iterator(); it.increment(ec))
    if (it->path().extension() == ".pdf" && it->is_regular_file(ec)) found.push_back(it->path().string());
  std::sort(found.begin(), found.end());
  if (found.size() > count) found.resize(count);
  return found;
}

// The memory of a process at rest: what it holds once nothing runs, read after a short quiet.
double at_rest(pid_t pid) {
  std::this_thread::sleep_for(std::chrono::seconds(2));
  return rss_mib(pid);
}

}  // namespace

int main() {
  std::vector<std::string> manuals = texlive_manuals(100);
  if (manuals.size() < 100) {
    std::puts("needs 100 of Debian's TeX Live manuals (texlive-doc packages)");
    return 0;
  }
  oz::test::TempDir dir;
  fs::create_directories(dir / "home");
  fs::create_directories(dir / "out");
  oz::test::AppProcess app(dir / "home");
  oz::Record paths = oz::Record::array();
  for (const std::string& m : manuals) paths.push_back(m);
  double start = at_rest(app.pid());
  std::printf("the program at rest: %.1f MiB\n", start);
  for (int run = 1; run <= 5; ++run) {
    oz::Record started = app.call(
        "task_run", oz::Record::array({"combine", paths, oz::Record{{"name", "all" + std::to_string(run)},
                                                                    {"save_to", (dir / "out").string()}}}));
    if (!started.contains("job")) {
      std::fprintf(stderr, "task_run: %s\n", started.dump().c_str());
      return 1;
    }
    double peak = 0;
    for (;;) {
      oz::Record status = app.call("task_status", oz::Record::array({started["job"]}));
      peak = std::max(peak, rss_mib(app.pid()));
      if (status["state"] != "running") {
        if (status["state"] != "done") std::fprintf(stderr, "combine: %s\n", status.dump().c_str());
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    double rest = at_rest(app.pid());
    std::printf("after combine %d: at rest %.1f MiB (%+.1f MiB from the start; highest %.1f MiB)\n", run, rest,
                rest - start, peak);
  }
  double last = rss_mib(app.pid());
  std::printf("goal: within 50 MiB of the start; after five %+.1f MiB; ratio to goal %.2f\n", last - start,
              (last - start) / 50);
  app.stop();
}
