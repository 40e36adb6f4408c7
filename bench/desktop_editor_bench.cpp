// The desktop editor on a 1,200-page manual made by pdfLaTeX, on a private X server:
// opening it with the first page painted and the page list's visible pictures drawn,
// against mutool drawing page 1 at 90 dpi and pages 1-12 120 pixels wide in the same run;
// how many pictures turning page 600 draws again; memory after 40 edits; signing it with no
// unsaved edits through the sign dialog, against `sign_pdf` on its file and `pdfsig
// -add-signature` on it in the same run. Not run by CI.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/files.h"
#include "bench/bench_util.h"
#include "bench/signing_peer.h"
#include "desktop_editor/editor_program.h"
#include "shell/startup/settings.h"
#include "signing/identity.h"
#include "signing/sign_pdf.h"
#include "tests/support/pdf_fixtures.h"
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

constexpr const char* kPassword = "bench password";

// The save dialog answers with the file chosen beforehand; the rest is the real window.
class SavingUi : public oz::editor::TkUi {
 public:
  using TkUi::TkUi;
  std::optional<fs::path> ask_save_file(const std::string&, const std::string&) override { return target; }
  fs::path target;
};

// The sign dialog filled in and pressed, then the result box answered no, as each shows.
constexpr const char* kSignScript = R"TCL(
proc bench_sign {} {
    if {![winfo exists .sign]} {
        after 5 bench_sign
        return
    }
    .sign.pw insert 0 {bench password}
    set pe_ui::sign_stamp 0
    .sign.buttons.sign invoke
}
proc bench_answer {} {
    if {[winfo exists .__tk__messagebox.no] && [winfo ismapped .__tk__messagebox]} {
        .__tk__messagebox.no invoke
    } else {
        after 5 bench_answer
    }
}
)TCL";

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// Without unsaved edits the editor signs the file itself, as sign_pdf on its path does.
void signing_rows(const std::vector<fs::path>& files, const fs::path& dir) {
  oz::update_settings([](oz::Record& s) { s["tsa_urls"] = oz::Record::array(); });
  oz::NewCertificate identity;
  identity.name = "Bench Signer";
  identity.password = kPassword;
  identity.key_bits = 2048;
  oz::create_certificate(identity);
  fs::path db = oz::bench::nss_signer(dir);
  oz::SignOptions options;
  options.password = kPassword;
  options.timestamp = false;

  SavingUi* ui = nullptr;
  oz::editor::EditorProgram program([&](oz::editor::TkSession& tk) {
    auto made = std::make_unique<SavingUi>(tk);
    ui = made.get();
    return made;
  });
  while (program.tk().eval("winfo ismapped .c") != "1") program.tk().pump();
  program.tk().eval(kSignScript);
  ui->target = dir / "editor_signed.pdf";
  fs::path library_out = dir / "library_signed.pdf", peer_out = dir / "pdfsig_signed.pdf";
  std::printf("signing without unsaved edits, 1200 pages (the sign dialog pressed to the result box)\n");
  for (const fs::path& file : files) {
    program.editor().open(file);
    settle(program);
    std::vector<double> editor_ms, library_ms, peer_ms;
    for (int k = 0; k < 7; ++k) {
      fs::remove(ui->target);
      program.tk().eval("after 5 bench_sign; after 5 bench_answer");
      auto start = Clock::now();
      program.editor().digital_sign(std::nullopt);
      editor_ms.push_back(ms_since(start));
      if (!fs::exists(ui->target)) std::fprintf(stderr, "the editor signed nothing\n");
      fs::remove(library_out);
      start = Clock::now();
      oz::sign_pdf(file, library_out, options);
      library_ms.push_back(ms_since(start));
      start = Clock::now();
      run(oz::bench::pdfsig_signing(db, file, peer_out));
      peer_ms.push_back(ms_since(start));
    }
    double ours = median(editor_ms), library = median(library_ms), peer = median(peer_ms);
    std::printf("  %-22s %4.1f MB   editor %7.1f ms   sign_pdf on its path %7.1f ms (editor / sign_pdf %4.2f)   "
                "pdfsig -add-signature %7.1f ms   time ratio %4.2f\n",
                file.filename().c_str(), double(fs::file_size(file)) / 1e6, ours, library, ours / library, peer,
                ours / peer);
  }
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
  program.reset();
  fs::path plain = dir / "plain.pdf";
  oz::write_file_atomic(plain, oz::test::plain_pdf(kPages));
  signing_rows({file, plain}, dir.path());
  return 0;
}
