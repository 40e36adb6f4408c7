// The desktop editor on a 1,200-page manual made by pdfLaTeX, on a private X server:
// opening it with the first page painted and the page list's visible pictures drawn,
// against mutool drawing page 1 at 90 dpi and pages 1-12 120 pixels wide in the same run;
// how many pictures turning page 600 draws again; memory after 40 edits. Not run by CI.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/bench_util.h"
#include "desktop_editor/editor_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb_display.h"

using namespace oz::bench;
namespace fs = std::filesystem;

namespace {

constexpr int kPages = 1200;

void write_manual_source(const fs::path& tex) {
  std::ofstream out(tex);
  out << "\\documentclass[10pt]{article}\n\\usepackage[a4paper,margin=2cm]{geometry}\n\\begin{document}\n";
  for (int p = 1; p <= kPages; ++p) {
    out << "\\section{Part " << p << "}\n";
    for (int k = 0; k < 6; ++k)
      out << "\\textbf{Bold} \\textit{italic} \\texttt{mono} words of paragraph " << k
          << " on this page, long enough to fill a few lines of the manual with text to draw. ";
    out << "\n\\clearpage\n";
  }
  out << "\\end{document}\n";
}

long status_kb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  return 0;
}

// A window of its own, shown and given its size, before anything is timed.
std::unique_ptr<oz::editor::EditorProgram> shown_window() {
  auto program = std::make_unique<oz::editor::EditorProgram>();
  while (program->tk().eval("winfo ismapped .c") != "1") program->tk().pump();
  return program;
}

void settle(oz::editor::EditorProgram& program) {
  // Until no page-list slice is waiting any more.
  while (program.tk().eval("llength [after info]") != "0") program.tk().pump();
}

}  // namespace

int main() {
  if (oz::test::private_display().empty()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  oz::test::TempDir dir("bench-editor");
  // The editor's data folder (its font cache) stays out of the person's own.
  setenv("HOME", dir.path().c_str(), 1);
  write_manual_source(dir / "manual.tex");
  std::string made = "cd '" + dir.path().string() + "' && pdflatex -interaction=batchmode manual.tex >/dev/null 2>&1";
  if (std::system(made.c_str()) != 0 || !fs::exists(dir / "manual.pdf")) {
    std::fprintf(stderr, "pdflatex could not make the manual\n");
    return 1;
  }
  fs::path file = dir / "manual.pdf";
  std::string f = file.string();
  std::printf("fixture: pdfLaTeX, %d pages, %.1f MB\n", kPages, double(fs::file_size(file)) / 1e6);

  // Ours and mutool's runs take turns, so that both see the same load of a shared machine.
  std::vector<double> ours, theirs;
  for (int k = 0; k < 5; ++k) {
    auto program = shown_window();
    auto start = Clock::now();
    program->editor().open(file);
    program->tk().eval("update idletasks");
    ours.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    start = Clock::now();
    run({"mutool", "draw", "-F", "png", "-o", "/dev/null", "-r", "90", f, "1"});
    run({"mutool", "draw", "-F", "png", "-o", "/dev/null", "-w", "120", f, "1-12"});
    theirs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(ours.begin(), ours.end());
  std::sort(theirs.begin(), theirs.end());
  row("open, page 1 and visible list", ours[2], theirs[2], "mutool draw -r 90 f 1 + -w 120 f 1-12");

  auto program = shown_window();
  oz::editor::Editor& editor = program->editor();
  editor.open(file);
  settle(*program);
  uint64_t drawn = editor.thumbs().drawn();
  editor.go_to(599);
  auto start = Clock::now();
  editor.page_op("rotate", 90);
  program->tk().eval("update idletasks");
  double rotate_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  settle(*program);
  std::printf("rotating page 600: %.1f ms until painted; page-list pictures drawn again: %llu (of %d pages)\n",
              rotate_ms, static_cast<unsigned long long>(editor.thumbs().drawn() - drawn), kPages);
  {
    oz::PdfModel alone(file);
    start = Clock::now();
    alone.rotate(599, 90);
    std::printf("  of which the document model's own step (its undo snapshot): %.1f ms\n",
                std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }

  long before = status_kb("VmRSS:");
  for (int k = 0; k < 40; ++k) {
    editor.go_to(k * 29 % kPages);
    editor.page_op("rotate", 90);
  }
  settle(*program);
  std::printf("memory after 40 edits: %.1f MiB more than before them (file %.1f MiB, %zu list pictures held)\n",
              double(status_kb("VmRSS:") - before) / 1024, double(fs::file_size(file)) / (1 << 20),
              editor.thumbs().held());
  return 0;
}
