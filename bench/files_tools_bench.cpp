// The files-and-folders tools against their peers in one go: duplicates over 100,000
// files (jdupes -r), and zipping and unzipping a folder (zip -r, unzip). Not run by CI.
// Argument: the folder's size in MB for the zip bench (default 2048; 0 skips it).
#include <sys/resource.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "bench/bench_util.h"
#include "tests/support/temp_dir.h"
#include "tools/files/file_tools.h"

namespace {

namespace fs = std::filesystem;
using oz::bench::run;

void report(const char* what, double ours, double theirs, const char* peer) {
  std::printf("%-36s ours %9.0f ms   %-22s %9.0f ms   ratio %5.2f\n", what, ours, peer, theirs, ours / theirs);
}

const auto quiet = [](const std::string&) {};

// 100,000 files of 1-8 KB in 100 folders; every tenth is a copy of an earlier one.
void make_many(const fs::path& root) {
  std::mt19937 random(7);
  std::string last;
  for (int i = 0; i < 100000; ++i) {
    fs::path folder = root / ("d" + std::to_string(i % 100));
    if (i < 100) fs::create_directories(folder);
    std::string bytes;
    if (i % 10 == 9) {
      bytes = last;
    } else {
      bytes.resize(1024 + random() % 7168);
      for (char& c : bytes) c = char(random());
      last = bytes;
    }
    std::ofstream(folder / ("f" + std::to_string(i)), std::ios::binary) << bytes;
  }
}

// Files of 8 MB with half their bytes random, so deflate has work to do.
void make_big(const fs::path& root, int megabytes) {
  std::mt19937 random(11);
  fs::create_directories(root / "inner");
  std::string piece(8 << 20, 'a');
  for (int i = 0; i * 8 < megabytes; ++i) {
    for (size_t k = 0; k < piece.size(); k += 2) piece[k] = char(random());
    std::ofstream(root / (i % 2 ? "inner" : ".") / ("part" + std::to_string(i) + ".bin"), std::ios::binary) << piece;
  }
}

long peak_kb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  int megabytes = argc > 1 ? std::atoi(argv[1]) : 2048;
  oz::test::TempDir dir("files-bench");
  make_many(dir / "many");
  double ours = oz::bench::median_ms(3, [&] { oz::find_duplicates({dir / "many"}, {}, quiet); });
  fs::remove(dir / "many" / "duplicates_report.txt");
  double theirs = oz::bench::median_ms(3, [&] { run({"/usr/bin/jdupes", "-q", "-r", (dir / "many").string()}); });
  report("duplicates, 100,000 files", ours, theirs, "jdupes -r");

  if (megabytes <= 0) return 0;  // duplicates only
  make_big(dir / "Big", megabytes);
  fs::create_directories(dir / "ours");
  long before = peak_kb();
  double zip_ours = oz::bench::median_ms(1, [&] { oz::zip_files({dir / "Big"}, {{"outdir", (dir / "ours").string()}}, quiet); });
  double zip_theirs = oz::bench::median_ms(1, [&] {
    run({"/bin/sh", "-c", "cd '" + dir.path().string() + "' && zip -q -r peer.zip Big"});
  });
  std::string label = "zip, " + std::to_string(megabytes) + " MB folder";
  report(label.c_str(), zip_ours, zip_theirs, "zip -r");
  fs::create_directories(dir / "out");
  double unzip_ours = oz::bench::median_ms(1, [&] {
    oz::unzip_files({dir / "ours" / "Big.zip"}, {{"outdir", (dir / "out").string()}}, quiet);
  });
  double unzip_theirs = oz::bench::median_ms(1, [&] {
    run({"/usr/bin/unzip", "-q", (dir / "peer.zip").string(), "-d", (dir / "peer_out").string()});
  });
  label = "unzip, " + std::to_string(megabytes) + " MB folder";
  report(label.c_str(), unzip_ours, unzip_theirs, "unzip");
  std::printf("peak memory grew by %ld MB while zipping and unzipping\n", (peak_kb() - before) / 1024);
  return 0;
}
