// A big manual opened and paged through: open and draw page 1 at 150 dpi against
// mutool draw -r 150 -o x.png file 1, and the program's peak memory over every page against
// mutool draw's over every page, in the same run.
// The same manual edited through the page calls as the page makes them: the process's memory
// after 40 more edits (each followed by the page and its thumbnail drawn again), and save
// after one edit against mutool clean -gg on the same file in the same run. The manual is
// made by pdfLaTeX (1,610 pages, 7.5 MB), or given as the first argument (and made there
// first when that file is missing); the memory also on 200 pages with a screenshot each.
// Not run by CI. A second argument "open" runs only the opening and paging through.
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_calls.h"
#include "bench/bench_util.h"
#include "document/mupdf/freed_memory.h"
#include "app/compose.h"
#include "tests/support/app_process.h"
#include "tests/support/pdf_fixtures.h"
#include "tests/support/temp_dir.h"

using namespace oz::bench;
namespace fs = std::filesystem;

namespace {

constexpr int kSections = 2140;

// Seeded words, so that every run makes the same manual.
void write_manual_source(const fs::path& tex) {
  std::mt19937 random(1611);
  std::vector<std::string> words;
  const std::string letters = "etaoinshrdlucmfwypvbgkqjxz";
  for (int k = 0; k < 300; ++k) {
    std::string word;
    int length = 2 + int(random() % 10);
    for (int c = 0; c < length; ++c) word += letters[std::min<size_t>(random() % 26, random() % 26)];
    words.push_back(word);
  }
  auto word = [&] { return words[random() % words.size()]; };
  std::ofstream out(tex);
  out << "\\documentclass[12pt]{article}\n\\usepackage[a4paper,margin=2cm]{geometry}\n"
         "\\usepackage{hyperref}\n\\usepackage{bookmark}\n\\begin{document}\n\\tableofcontents\n";
  for (int s = 1; s <= kSections; ++s) {
    out << "\\section{" << word() << " " << word() << "}\\label{s" << s << "}\n";
    for (int p = 0; p < 5; ++p) {
      for (int w = 0; w < 70; ++w) {
        int style = int(random() % 40);
        if (style == 0)
          out << "\\textbf{" << word() << "} ";
        else if (style == 1)
          out << "\\textit{" << word() << "} ";
        else if (style == 2)
          out << "\\texttt{" << word() << "} ";
        else if (style == 3)
          out << "see \\ref{s" << 1 + random() % kSections << "} ";
        else
          out << word() << " ";
      }
      out << "$x_" << p << " = \\sum_{i=1}^{n} \\alpha_i$.\n\n";
    }
  }
  out << "\\end{document}\n";
}

// Two runs, so that the contents and the references are filled in.
bool make_manual(const fs::path& dir, const fs::path& target) {
  write_manual_source(dir / "manual.tex");
  std::string made = "cd '" + dir.string() +
                     "' && for k in 1 2; do pdflatex -interaction=batchmode manual.tex; done >/dev/null 2>&1";
  if (std::system(made.c_str()) != 0 || !fs::exists(dir / "manual.pdf")) return false;
  if (target != dir / "manual.pdf") fs::copy_file(dir / "manual.pdf", target, fs::copy_options::overwrite_existing);
  return true;
}

double rss_mib(const std::string& process = "self") {
  std::ifstream statm("/proc/" + process + "/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

// Page calls taken in turn by eight threads, as the window's workers and the developer
// server's pool take them: each thread has its own share of the allocator.
class Workers {
 public:
  explicit Workers(oz::Bridge& bridge) : bridge_(bridge) {
    for (int k = 0; k < 8; ++k) threads_.emplace_back([this, k] { work(k); });
  }
  ~Workers() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
  }
  oz::Record call(const std::string& name, oz::Record args) {
    std::unique_lock<std::mutex> lock(mutex_);
    name_ = name;
    args_ = std::move(args);
    turn_ = next_++ % int(threads_.size());
    done_ = false;
    wake_.notify_all();
    wake_.wait(lock, [&] { return done_; });
    return answer_;
  }

 private:
  void work(int me) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
      wake_.wait(lock, [&] { return stopping_ || (turn_ == me && !done_); });
      if (stopping_) return;
      lock.unlock();
      oz::Record answer = oz::bench::call(bridge_, name_, args_);
      lock.lock();
      answer_ = std::move(answer);
      done_ = true;
      turn_ = -1;
      wake_.notify_all();
    }
  }

  oz::Bridge& bridge_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::thread> threads_;
  std::string name_;
  oz::Record args_, answer_;
  int turn_ = -1, next_ = 0;
  bool done_ = true, stopping_ = false;
};

// An edit as the toolbar makes it, then what the page asks for after it.
void edit_and_redraw(Workers& workers, int page) {
  workers.call("page_op", oz::Record::array({"rotate", page, 90}));
  workers.call("render_page", oz::Record::array({page, 1.5}));
  workers.call("thumbnail", oz::Record::array({page, 120}));
}

void memory_over_edits(const fs::path& file) {
  auto bridge = oz::make_bridge();
  Workers workers(*bridge);
  oz::Record opened = workers.call("open_file", oz::Record::array({file.string()}));
  int pages = int(opened["pages"].size());
  for (int page = 0; page < 12; ++page) workers.call("thumbnail", oz::Record::array({page, 120}));
  edit_and_redraw(workers, 0);
  double before = rss_mib(), peak = before;
  for (int k = 1; k <= 40; ++k) {
    edit_and_redraw(workers, k * 37 % pages);
    peak = std::max(peak, rss_mib());
  }
  double grown = rss_mib() - before, size = double(fs::file_size(file)) / (1 << 20);
  double goal = 4 * size + 32;
  std::printf("memory: 40 more edits grow the process by %.1f MiB (highest %.1f MiB above the start); "
              "goal 4 x %.1f MiB + 32 MiB = %.1f MiB; ratio to goal %.2f\n",
              grown, peak - before, size, goal, grown / goal);
  // What the quiet-time timer does on its own thread: the changes kept in case of a crash.
  std::thread([&] { bridge->hooks.keep_now(); }).join();
  size_t kept = 0;
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(getenv("HOME")) / ".kavrin" / "kept", ec))
    if (entry.is_regular_file()) kept += entry.file_size();
  std::printf("  after the changes are kept (%.1f MB): %.1f MiB above the start\n", double(kept) / 1e6,
              rss_mib() - before);
  workers.call("undo", oz::Record::array());
  workers.call("undo", oz::Record::array());
  workers.call("redo", oz::Record::array());
  std::printf("  after two undos and a redo: %.1f MiB above the start\n", rss_mib() - before);
}

// The same in the program itself, in developer mode: its resident memory as ps sees it.
void program_memory_over_edits(const fs::path& home, const fs::path& file) {
  fs::create_directories(home);
  oz::test::AppProcess app(home);
  std::string pid = std::to_string(app.pid());
  auto call = [&](const std::string& name, oz::Record args) {
    oz::Record answer = app.call(name, args);
    if (answer.contains("error")) std::fprintf(stderr, "%s: %s\n", name.c_str(), answer["error"].dump().c_str());
    return answer;
  };
  auto edit = [&](int page) {
    call("page_op", oz::Record::array({"rotate", page, 90}));
    call("render_page", oz::Record::array({page, 1.5}));
    call("thumbnail", oz::Record::array({page, 120}));
  };
  int pages = int(call("open_file", oz::Record::array({file.string()}))["pages"].size());
  for (int page = 0; page < 12; ++page) call("thumbnail", oz::Record::array({page, 120}));
  edit(0);
  double before = rss_mib(pid);
  for (int k = 1; k <= 40; ++k) edit(k * 37 % pages);
  double grown = rss_mib(pid) - before, size = double(fs::file_size(file)) / (1 << 20);
  std::printf("the program (orlenzo --serve): 40 more edits grow it by %.1f MiB; goal %.1f MiB; ratio to goal %.2f\n",
              grown, 4 * size + 32, grown / (4 * size + 32));
  app.stop();
}

// The first page as the page asks for it right after opening, at 150 dpi.
void open_and_first_page(const fs::path& dir, const fs::path& file) {
  auto bridge = oz::make_bridge();
  std::string png = (dir / "first.png").string();
  const int kRuns = 7;
  std::vector<double> ours, theirs;
  for (int k = 0; k < kRuns; ++k) {
    ours.push_back(median_ms(1, [&] {
      call(*bridge, "open_file", oz::Record::array({file.string()}));
      call(*bridge, "render_page", oz::Record::array({0, 150.0 / 72}));
    }));
    call(*bridge, "close_document", oz::Record::array());
    theirs.push_back(median_ms(1, [&] { run({"mutool", "draw", "-r", "150", "-o", png, file.string(), "1"}); }));
  }
  std::sort(ours.begin(), ours.end());
  std::sort(theirs.begin(), theirs.end());
  row("open and draw page 1 at 150 dpi", ours[kRuns / 2], theirs[kRuns / 2], "mutool draw -r 150 -o x.png file 1");
}

long status_kib(const std::string& pid, const std::string& key) {
  std::ifstream status("/proc/" + pid + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
  return -1;
}

// Every page drawn at 150 dpi by the program in developer mode, as paging through draws them.
void memory_over_all_pages(const fs::path& home, const fs::path& file) {
  fs::create_directories(home / "home");
  long theirs = run_peak_kb({"mutool", "draw", "-r", "150", "-o", (home / "page%d.png").string(), file.string()});
  oz::test::AppProcess app(home / "home");
  std::string pid = std::to_string(app.pid());
  long idle = status_kib(pid, "VmRSS");
  int pages = int(app.call("open_file", oz::Record::array({file.string()}))["pages"].size());
  long opened = status_kib(pid, "VmRSS");
  for (int page = 0; page < pages; ++page) {
    oz::Record answer = app.call("render_page", oz::Record::array({page, 150.0 / 72}));
    if (answer.contains("error")) std::fprintf(stderr, "page %d: %s\n", page + 1, answer["error"].dump().c_str());
  }
  long peak = status_kib(pid, "VmHWM");
  app.stop();
  std::printf("%-34s %9.1f MiB   mutool %9.1f MiB   ratio %5.2f   (mutool draw -r 150 -o page%%d.png file)\n",
              "peak memory over every page", peak / 1024.0, theirs / 1024.0, double(peak) / double(theirs));
  std::printf("  the program idle %.1f MiB, right after opening %.1f MiB\n", idle / 1024.0, opened / 1024.0);
  for (int page = 1; page <= pages; ++page) fs::remove(home / ("page" + std::to_string(page) + ".png"));
}

void save_after_one_edit(const fs::path& dir, const fs::path& file) {
  auto bridge = oz::make_bridge();
  call(*bridge, "open_file", oz::Record::array({file.string()}));
  std::string out = (dir / "theirs.pdf").string(), saved = (dir / "ours.pdf").string();
  const int kRuns = 5;
  std::vector<double> ours, theirs;
  // Ours and mutool's runs take turns, so that both see the same load of a shared machine.
  for (int k = 0; k < kRuns; ++k) {
    call(*bridge, "page_op", oz::Record::array({"rotate", k, 90}));
    ours.push_back(median_ms(1, [&] { call(*bridge, "save_as", oz::Record::array({saved})); }));
    theirs.push_back(median_ms(1, [&] { run({"mutool", "clean", "-gg", file.string(), out}); }));
  }
  std::sort(ours.begin(), ours.end());
  std::sort(theirs.begin(), theirs.end());
  row("save after one edit", ours[kRuns / 2], theirs[kRuns / 2], "mutool clean -gg file out.pdf");
  std::printf("  saved %.1f MB, mutool's %.1f MB; qpdf --check: %s\n", double(fs::file_size(saved)) / 1e6,
              double(fs::file_size(out)) / 1e6,
              std::system(("qpdf --check '" + saved + "' >/dev/null 2>&1").c_str()) == 0 ? "clean" : "FAILED");
}

}  // namespace

int main(int argc, char** argv) {
  oz::tune_allocator();  // as the program starts
  oz::test::TempDir dir("bench-manual");
  setenv("HOME", dir.path().c_str(), 1);  // settings, kept changes and undo files stay in here
  fs::path file = argc > 1 ? fs::absolute(argv[1]) : dir / "manual.pdf";
  if (!fs::exists(file) && !make_manual(dir.path(), file)) {
    std::fprintf(stderr, "pdflatex could not make the manual\n");
    return 1;
  }
  std::string pages = "pdfinfo '" + file.string() + "' | grep Pages";
  std::printf("fixture: %s, %.1f MB\n", file.filename().c_str(), double(fs::file_size(file)) / 1e6);
  std::fflush(stdout);
  std::system(pages.c_str());
  open_and_first_page(dir.path(), file);
  memory_over_all_pages(dir / "paging", file);
  if (argc > 2 && std::string(argv[2]) == "open") return 0;
  memory_over_edits(file);
  program_memory_over_edits(dir / "program", file);
  fs::path pictures = dir / "screenshots.pdf";
  oz::test::write_bytes(pictures, oz::test::screenshot_pdf(200));
  std::printf("fixture: 200 pages with a screenshot each, %.1f MB\n", double(fs::file_size(pictures)) / 1e6);
  memory_over_edits(pictures);
  save_after_one_edit(dir.path(), file);
  return 0;
}
