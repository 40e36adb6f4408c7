// A 100 MiB PDF download with fetch against `curl -o` from the same loopback website, and the
// memory the download adds (it streams: the same for 10 and 100 MiB). The website runs in a
// child process, so this process's memory is the download's alone. Not run by CI.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "bench/bench_util.h"
#include "tests/support/temp_dir.h"
#include "tests/support/web_site.h"
#include "tools/weblink/weblink.h"

using namespace oz::bench;
namespace fs = std::filesystem;

namespace {

long status_kb(const std::string& key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
  return -1;
}

// The website in a child process; answers its port.
pid_t start_site(int& port) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    oz::test::WebSite site;
    int p = site.port();
    if (write(fds[1], &p, sizeof p) != sizeof p) _exit(1);
    close(fds[1]);
    pause();
    _exit(0);
  }
  close(fds[1]);
  if (read(fds[0], &port, sizeof port) != sizeof port) port = 0;
  close(fds[0]);
  return pid;
}

}  // namespace

int main() {
  oz::test::TempDir dir("bench-weblink");
  int port = 0;
  pid_t site = start_site(port);
  if (site <= 0 || port == 0) return 1;
  std::string base = "http://127.0.0.1:" + std::to_string(port);

  oz::weblink::FetchOptions options;
  options.allow_private = true;
  options.dest_dir = dir / "ours";
  const int kRuns = 5;
  for (uint64_t mib : {10, 100}) {
    std::string url = base + "/sized/" + std::to_string(mib << 20);
    long rss_before = status_kb("VmRSS");
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
    double ours = median_ms(kRuns, [&] {
      fs::remove_all(options.dest_dir);
      oz::weblink::fetch(url, options);
    });
    long grown = status_kb("VmHWM") - rss_before;
    std::string out = (dir / "theirs.pdf").string();
    double theirs = median_ms(kRuns, [&] { run({"curl", "-s", "--noproxy", "*", "-o", out, url}); });
    std::printf("%3llu MiB download   fetch %8.1f ms   curl -o %8.1f ms   ratio %5.2f   peak memory added %6ld KiB\n",
                (unsigned long long)mib, ours, theirs, ours / theirs, grown);
  }
  kill(site, SIGTERM);
  waitpid(site, nullptr, 0);
  return 0;
}
