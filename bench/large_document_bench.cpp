// Saving and undo on a large manual made by pdfLaTeX (1,500 pages, over 100,000 objects in
// object streams, links, outline entries and several fonts on every page), against mutool
// on the same file in the same run. Not run by CI.
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "document/model/pdf_model.h"
#include "document/mupdf/mu_pdf.h"
#include "tests/support/temp_dir.h"

using namespace oz::bench;
namespace fs = std::filesystem;

namespace {

constexpr int kPages = 1500;
// At 64 links on each of 1,500 pages the manual holds 96,000 links, which make up the bulk of its
// objects.
constexpr int kLinksPerPage = 64;

void write_manual_source(const fs::path& tex) {
  std::ofstream out(tex);
  // \pdfobjcompresslevel=2 makes pdfTeX pack objects into object streams. Without it the fixture
  // would lose the trait that count_objects reports.
  out << "\\documentclass[10pt]{article}\n\\usepackage[a4paper,margin=2cm]{geometry}\n"
         "\\usepackage{hyperref}\n\\usepackage{bookmark}\n\\pdfobjcompresslevel=2\n\\begin{document}\n";
  for (int p = 1; p <= kPages; ++p) {
    out << "\\section{Part " << p << "}\\hypertarget{p" << p << "}{}\n"
        << "\\textbf{Bold} \\textit{italic} \\texttt{mono} \\textsf{sans} see:";
    // The modulo and the + 1 keep each target between 1 and kPages, so that no link points at a
    // missing \hypertarget. Page 1, link 0 goes to p8; page 1500, link 63 goes to 11319 % 1500 + 1
    // = p820.
    for (int k = 0; k < kLinksPerPage; ++k)
      out << " \\hyperlink{p" << (p * 7 + k * 13) % kPages + 1 << "}{" << k << "}";
    out << "\n\\clearpage\n";
  }
  out << "\\end{document}\n";
}

struct Counts {
  int objects = 0;
  int in_object_streams = 0;
};

// Opens a model of its own and drops it on return, so the count leaves no edits or undo steps in
// the model that main times later.
Counts count_objects(const fs::path& file) {
  oz::PdfModel model(file);
  Counts counts;
  oz::mu_try([&](fz_context* ctx) noexcept {
    // The table's length includes entry 0, the head of the free list, so a length of 11 gives 10
    // here and the loop runs over 1 to 10. Free entries further on are counted too.
    counts.objects = pdf_xref_len(ctx, model.doc()) - 1;
    for (int i = 1; i <= counts.objects; ++i)
      counts.in_object_streams += pdf_get_xref_entry(ctx, model.doc(), i)->type == 'o';
  });
  return counts;
}

// Gives the number after a field of this process's status, or 0 if the field is not there. The
// match is on the start of the line, so pass the colon too ("VmRSS:"); stol skips the blanks after
// it and stops before "kB".
long status_kb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  return 0;
}

// User plus system time since the start, so callers subtract two readings. With RUSAGE_CHILDREN a
// child counts only once it has been waited for. A timeval of 1 s and 250,000 us becomes 1250 ms.
double cpu_ms(int who) {
  rusage usage{};
  getrusage(who, &usage);
  auto ms = [](timeval t) { return double(t.tv_sec) * 1000 + double(t.tv_usec) / 1000; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Medians of wall-clock and processor time, ours and mutool's.
struct Compared {
  double wall_ours, wall_theirs, cpu_ours, cpu_theirs;
};

// Runs five rounds of prepare, ours, theirs. Each of the four medians is taken on its own, so a
// wall time and a processor time in the result may come from different rounds.
Compared compare(const std::function<void()>& prepare, const std::function<void()>& ours,
                 const std::vector<std::string>& theirs) {
  const int kRuns = 5;
  std::vector<double> wall_ours, wall_theirs, cpu_ours, cpu_theirs;
  for (int k = 0; k < kRuns; ++k) {
    // Runs before both the clock and the processor time are read, so the edit that gives ours()
    // something to do is not charged to it.
    prepare();
    double cpu = cpu_ms(RUSAGE_SELF);
    auto start = Clock::now();
    ours();
    wall_ours.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    cpu_ours.push_back(cpu_ms(RUSAGE_SELF) - cpu);
    cpu = cpu_ms(RUSAGE_CHILDREN);
    start = Clock::now();
    run(theirs);
    wall_theirs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    cpu_theirs.push_back(cpu_ms(RUSAGE_CHILDREN) - cpu);
  }
  // Takes its vector by value, so sorting leaves the caller's list in order. With five runs it
  // picks index 2, the third smallest.
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  return {median(wall_ours), median(wall_theirs), median(cpu_ours), median(cpu_theirs)};
}

void report(const char* what, const Compared& c, const char* their_command) {
  row(what, c.wall_ours, c.wall_theirs, their_command);
  std::printf("  processor time: ours %.1f ms, mutool %.1f ms, ratio %.2f\n", c.cpu_ours, c.cpu_theirs,
              c.cpu_ours / c.cpu_theirs);
}

// The peak memory of mutool run to its end, as /usr/bin/time reports it (KiB; 0 without it).
long peak_kb_of(const std::string& command) {
  // The order of the redirections matters: stderr goes to the pipe first, then stdout alone goes
  // to /dev/null. Swapped, both would be discarded and the figure from time lost.
  FILE* out = popen(("/usr/bin/time -f %M " + command + " 2>&1 >/dev/null").c_str(), "r");
  if (!out) return 0;
  long kb = 0;
  if (std::fscanf(out, "%ld", &kb) != 1) kb = 0;
  pclose(out);
  return kb;
}

// In a child of its own, forked while this process is still small, so that nothing
// measured before counts: memory held after 40 edits (the live document and both undo
// lists), with older steps in files or all in memory.
void report_memory(const fs::path& file, const fs::path& folder, bool in_files) {
  // Text still in the buffer would be copied into the child by fork and printed twice, as the
  // child flushes its own copy at the end.
  std::fflush(stdout);
  pid_t child = fork();
  // The parent waits here, so the two memory runs never overlap and their lines come out in order.
  if (child != 0) {
    waitpid(child, nullptr, 0);
    return;
  }
  long before = status_kb("VmRSS:");
  {
    oz::PdfModel model(file);
    if (in_files) model.keep_undo_steps_in(folder);
    for (int k = 0; k < 40; ++k) model.rotate(k % kPages, 90);
    double held = double(status_kb("VmRSS:") - before) / 1024;
    double peak = double(status_kb("VmHWM:") - before) / 1024;
    // Held and peak are read before this call, so the figure set against the goal still includes
    // freed memory that the allocator has kept. Trimming first would make it look smaller.
    malloc_trim(0);
    std::printf("  after malloc_trim: %.1f MiB\n", double(status_kb("VmRSS:") - before) / 1024);
    double size = double(fs::file_size(file)) / (1 << 20);
    // For a file of 10 MiB the goal is 4 x 10 + 32 = 72 MiB, and 36 MiB held would print a ratio
    // of 0.50.
    std::printf(
        "memory after 40 edits (%s): %.1f MiB held; goal 4 x %.1f MiB + 32 MiB = %.1f MiB; ratio to goal %.2f\n",
        in_files ? "older steps in files" : "all steps in memory", held, size, 4 * size + 32, held / (4 * size + 32));
    std::printf("  undo list: %.1f MiB in memory, %.1f MiB in files; peak while editing %.1f MiB\n",
                double(model.undo_stack().memory_bytes()) / (1 << 20),
                double(model.undo_stack().file_bytes()) / (1 << 20), peak);
  }
  std::fflush(stdout);
  // Ends the child here; returning would let it run the rest of main as well. _Exit does not flush
  // stdio, hence the fflush just before.
  std::_Exit(0);
}

}  // namespace

int main() {
  oz::test::TempDir dir("bench-large");
  write_manual_source(dir / "manual.tex");
  std::string made = "cd '" + dir.path().string() + "' && pdflatex -interaction=batchmode manual.tex >/dev/null 2>&1";
  if (std::system(made.c_str()) != 0 || !fs::exists(dir / "manual.pdf")) {
    std::fprintf(stderr, "pdflatex could not make the manual\n");
    return 1;
  }
  fs::path file = dir / "manual.pdf";
  // Both calls stay ahead of count_objects and of the model below, which load the manual into this
  // process and would raise the level the child starts from.
  report_memory(file, dir / "undo", true);
  report_memory(file, dir / "undo", false);
  Counts counts = count_objects(file);
  std::printf("fixture: pdfLaTeX, %d pages, %.1f MB, %d objects (%d in object streams)\n", kPages,
              double(fs::file_size(file)) / 1e6, counts.objects, counts.in_object_streams);
  std::string f = file.string(), out = (dir / "out.pdf").string();

  // One model serves both comparisons, so the five rotations of the save rounds are still on its
  // undo list when the undo rounds begin.
  oz::PdfModel model(file);
  fs::path saved = dir / "saved.pdf";
  // Ours and mutool's runs take turns, so that both see the same load of a shared machine.
  Compared save = compare([&] { model.rotate(0, 90); }, [&] { model.save(saved); }, {"mutool", "clean", "-gg", f, out});
  report("save after one edit", save, "mutool clean -gg file out.pdf");
  std::printf("  saved %.1f MB; qpdf --check: %s\n", double(fs::file_size(saved)) / 1e6,
              std::system(("qpdf --check '" + saved.string() + "' >/dev/null 2>&1").c_str()) == 0 ? "clean" : "FAILED");
  // Each round makes one step untimed and takes back that same step, so the document is in the
  // same state at the start of every round.
  Compared undo = compare([&] { model.rotate(1, 90); }, [&] { model.undo(); }, {"mutool", "clean", f, out});
  report("undo of one step", undo, "mutool clean file out.pdf");
  std::printf("for the memory above: mutool clean file out.pdf peaks at %.1f MiB on its own\n",
              double(peak_kb_of("mutool clean '" + f + "' '" + out + "'")) / 1024);
  return 0;
}
