// An update download of 300 MB from the fake update service, its size and SHA-256 checked as it
// arrives, against `curl -s -o f URL && sha256sum f` in the same run; and the memory the
// download adds (it streams a chunk at a time: flat). The service runs in a child process, so
// this process's memory is the download's alone. Not run by CI.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "bench/bench_util.h"
#include "tests/support/fake_update.h"
#include "tests/support/temp_dir.h"
#include "update/download.h"

using namespace oz::bench;
namespace fs = std::filesystem;

namespace {

constexpr uint64_t SIZE = 300000000;

long status_kb(const std::string& key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
  return -1;
}

struct Service {
  pid_t pid = -1;
  std::string url;
  std::string sha256;
};

// The service in a child process; its address and digest come back through a pipe.
Service start_service(uint64_t size) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    oz::test::FakeUpdate service(size);
    std::string said = service.url("/d/good") + " " + service.sha256() + "\n";
    if (write(fds[1], said.data(), said.size()) != ssize_t(said.size())) _exit(1);
    close(fds[1]);
    pause();
    _exit(0);
  }
  close(fds[1]);
  std::string said;
  char buffer[256];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, size_t(n));
  close(fds[0]);
  Service s;
  s.pid = pid;
  size_t space = said.find(' ');
  if (space == std::string::npos) return s;
  s.url = said.substr(0, space);
  s.sha256 = said.substr(space + 1, 64);
  return s;
}

}  // namespace

int main() {
  oz::test::TempDir dir("bench-update");
  Service service = start_service(SIZE);
  if (service.pid <= 0 || service.url.empty()) return 1;
  const int kRuns = 3;
  fs::path target = dir / "AppSetup-9.0.0.exe";
  long rss_before = status_kb("VmRSS");
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
  double ours = median_ms(kRuns, [&] {
    fs::remove(target);
    oz::update::DownloadJob job;
    job.url = service.url;
    job.target = target;
    job.size = SIZE;
    job.sha256 = service.sha256;
    job.user_agent = "App/1.0 (update)";
    oz::update::download_checked(job);
  });
  long grown = status_kb("VmHWM") - rss_before;
  fs::remove(target);
  std::string out = (dir / "theirs.bin").string();
  std::string command = "curl -s --noproxy '*' -o '" + out + "' '" + service.url + "' && sha256sum '" + out + "' >/dev/null";
  double theirs = median_ms(kRuns, [&] { run({"/bin/sh", "-c", command}); });
  std::printf("300 MB update download + SHA-256   ours %8.1f ms   curl -o && sha256sum %8.1f ms   ratio %5.2f   "
              "peak memory added %6ld KiB\n",
              ours, theirs, ours / theirs, grown);
  kill(service.pid, SIGTERM);
  waitpid(service.pid, nullptr, 0);
  return 0;
}
