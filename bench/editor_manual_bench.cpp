// The desktop editor on the 1,611-page l3kernel manual against the X11 `mupdf` viewer in the
// same run, on a private X server: each program started on the file, given 20 Page Downs and
// read from /proc (peak and resident memory, processor time per Page Down); then, in this
// process, how long a Page Down takes until painted and what scrolling the page list end to
// end leaves held. Not run by CI.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_util.h"
#include "desktop_editor/editor_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb_display.h"

using namespace oz::bench;
namespace fs = std::filesystem;

namespace {

const fs::path kManual = "/usr/share/doc/texlive-doc/latex/l3kernel/source3.pdf";
constexpr int kPageDowns = 20;

long status_kb(const std::string& pid, const char* field) {
  std::ifstream status("/proc/" + pid + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  return 0;
}

long cpu_ticks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(stat)), {});
  std::string rest = all.substr(all.rfind(')') + 2);
  std::vector<std::string> fields;
  size_t at = 0;
  while (at < rest.size()) {
    size_t end = rest.find(' ', at);
    fields.push_back(rest.substr(at, end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return std::stol(fields[11]) + std::stol(fields[12]);  // utime, stime
}

std::string output_of(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buf[256];
    while (fgets(buf, sizeof buf, pipe)) out += buf;
    pclose(pipe);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// Until the program has used no processor time for 0.3 s.
void until_quiet(pid_t pid) {
  long last = -1;
  for (long now = cpu_ticks(pid); now != last; now = cpu_ticks(pid)) {
    last = now;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
}

struct Figures {
  double open_mib = 0, peak_mib = 0, rss_mib = 0, cpu_ms_per_key = 0;
};

// The program on the manual, its window found and given the Page Downs one at a time.
// Neither window names its process: each is found by its title, one running at a time.
Figures drive(const std::vector<std::string>& argv) {
  Figures f;
  pid_t pid = spawn_quiet(argv);
  if (pid < 0) return f;
  std::string id = std::to_string(pid);
  std::string window;
  for (int k = 0; k < 200 && window.empty(); ++k) {
    window = output_of("xdotool search --onlyvisible --name source3 2>/dev/null | tail -1");
    if (window.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  until_quiet(pid);
  f.open_mib = double(status_kb(id, "VmRSS:")) / 1024;
  long before = cpu_ticks(pid);
  for (int k = 0; k < kPageDowns; ++k) {
    std::system(("xdotool key --window " + window + " Next").c_str());
    until_quiet(pid);
  }
  f.cpu_ms_per_key = double(cpu_ticks(pid) - before) * 1000.0 / double(sysconf(_SC_CLK_TCK)) / kPageDowns;
  f.peak_mib = double(status_kb(id, "VmHWM:")) / 1024;
  f.rss_mib = double(status_kb(id, "VmRSS:")) / 1024;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  return f;
}

void print(const char* who, const Figures& f) {
  std::printf("  %-16s opened %6.1f MiB   peak %6.1f MiB   at rest %6.1f MiB   %5.1f ms processor per Page Down\n", who,
              f.open_mib, f.peak_mib, f.rss_mib, f.cpu_ms_per_key);
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void settle(oz::editor::EditorProgram& program) {
  while (program.tk().eval("llength [after info]") != "0") program.tk().pump();
}

}  // namespace

int main(int argc, char** argv) {
  if (!fs::exists(kManual)) {
    std::fprintf(stderr, "%s is missing (texlive-doc)\n", kManual.c_str());
    return 1;
  }
  if (oz::test::private_display().empty()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  oz::test::TempDir dir("bench-editor-manual");
  setenv("HOME", dir.path().c_str(), 1);
  fs::path editor = fs::canonical("/proc/self/exe").parent_path().parent_path() / "orlenzo-editor";
  if (argc > 1) editor = argv[1];
  std::printf("%s: %.1f MB; window 1200x800 for the editor, mupdf at the editor's fitted width\n",
              kManual.filename().c_str(), double(fs::file_size(kManual)) / 1e6);

  // Ours and the viewer take turns, so that both see the same load.
  for (int round = 0; round < 2; ++round) {
    Figures ours = drive({editor.string(), kManual.string()});
    // The editor fits the page to its canvas, about 1,150 pixels: 135 dpi for A4.
    Figures theirs = drive({"mupdf", "-r", "135", kManual.string()});
    print("orlenzo-editor", ours);
    print("mupdf (X11)", theirs);
    std::printf("  peak ratio %.2fx, processor per Page Down %.2fx\n", ours.peak_mib / theirs.peak_mib,
                ours.cpu_ms_per_key / std::max(0.1, theirs.cpu_ms_per_key));
  }

  auto program = std::make_unique<oz::editor::EditorProgram>();
  while (program->tk().eval("winfo ismapped .c") != "1") program->tk().pump();
  program->editor().open(kManual);
  settle(*program);
  std::vector<double> keys;
  for (int k = 0; k < kPageDowns; ++k) {
    auto start = Clock::now();
    program->tk().eval("pe::next; update idletasks");
    keys.push_back(ms_since(start));
    settle(*program);
  }
  std::sort(keys.begin(), keys.end());
  std::printf("in this process: a Page Down painted in %.1f ms (median of %d)\n", keys[keys.size() / 2], kPageDowns);
  std::string self = std::to_string(getpid());
  long before = status_kb(self, "VmRSS:");
  auto start = Clock::now();
  while (program->tk().eval("lindex [.list yview] 1") != "1.0") {
    program->tk().eval(".list yview scroll 1 pages; update");
    settle(*program);
  }
  std::printf("scrolling the page list end to end: %.0f ms, %+.1f MiB held after (%zu list pictures held)\n",
              ms_since(start), double(status_kb(self, "VmRSS:") - before) / 1024, program->editor().thumbs().held());
  return 0;
}
