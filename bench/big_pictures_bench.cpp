// Big pictures through the picture tools against vipsthumbnail on the same files in the same
// run: Change size of a 96-MP JPEG to 1600 px and of a 30,000 px PNG to 1024 px, Make smaller
// of that PNG, and Photos to PDF of it (against vips jpegsave, its encoding alone). Each run
// is a child process, so its time and its peak memory are its own. Not run by CI.
//
//   bench_big_pictures_bench               makes the pictures and prints the table
//   bench_big_pictures_bench TOOL FILE OUT one run of our tool (convert-1600, convert-1024, smaller, pdf)
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vips/vips8>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "document/pictures/image_open.h"
#include "tests/support/temp_dir.h"
#include "tools/picture/image_convert.h"
#include "tools/picture/images_to_pdf.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Run {
  double ms;
  double peak_mb;
};

Run run_child(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) {
    std::perror("posix_spawnp");
    return {0, 0};
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "%s failed\n", args[0]);
  return {ms, usage.ru_maxrss / 1024.0};
}

struct Pair {
  Run ours, theirs;
};

// Five runs of each, taken in turns so that a busy moment of the machine weighs on both: the
// median times and the largest peaks.
Pair compared(const std::vector<std::string>& ours, const std::vector<std::string>& theirs) {
  std::vector<double> ours_ms, theirs_ms;
  Pair pair{{0, 0}, {0, 0}};
  for (int k = 0; k < 5; ++k) {
    Run a = run_child(ours), b = run_child(theirs);
    ours_ms.push_back(a.ms);
    theirs_ms.push_back(b.ms);
    pair.ours.peak_mb = std::max(pair.ours.peak_mb, a.peak_mb);
    pair.theirs.peak_mb = std::max(pair.theirs.peak_mb, b.peak_mb);
  }
  std::sort(ours_ms.begin(), ours_ms.end());
  std::sort(theirs_ms.begin(), theirs_ms.end());
  pair.ours.ms = ours_ms[2];
  pair.theirs.ms = theirs_ms[2];
  return pair;
}

// A seeded photo-like picture: smooth colour fields with fine noise, so it compresses as
// real pictures do rather than as pure noise.
vips::VImage seeded_picture(int w, int h, int seed) {
  vips::VImage xyz = vips::VImage::xyz(w, h);
  vips::VImage x = xyz[0], y = xyz[1];
  vips::VImage noise = vips::VImage::gaussnoise(w, h, vips::VImage::option()->set("sigma", 6.0)->set("seed", seed));
  vips::VImage r = (x * (200.0 / w) + 30) + noise;
  vips::VImage g = (y * (180.0 / h) + 40) + noise * 0.5;
  vips::VImage b = ((x + y) % 512) * 0.3 + 60 + noise;
  return vips::VImage::bandjoin({r, g, b})
      .cast(VIPS_FORMAT_UCHAR)
      .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

void quiet(const std::string&) {}

int one_run(const std::string& tool, const fs::path& file, const fs::path& out) {
  fs::remove_all(out);  // the last run's result
  oz::ensure_vips();
  oz::Record options{{"outdir", out.string()}};
  if (tool == "convert-1600") {
    options["max_px"] = 1600;
    oz::image_convert({file}, options, quiet);
  } else if (tool == "convert-1024") {
    options["max_px"] = 1024;
    oz::image_convert({file}, options, quiet);
  } else if (tool == "smaller") {
    options["max_px"] = 1600;
    options["quality"] = 60;
    oz::image_compress({file}, options, quiet);
  } else if (tool == "pdf") {
    oz::images_to_pdf({file}, options, quiet);
  } else {
    return 2;
  }
  return 0;
}

void line(const char* what, const Pair& pair, const char* peer) {
  std::printf("%-38s ours %7.0f ms %6.0f MB   %-28s %7.0f ms %6.0f MB   ratio %5.2f\n", what, pair.ours.ms,
              pair.ours.peak_mb, peer, pair.theirs.ms, pair.theirs.peak_mb, pair.ours.ms / pair.theirs.ms);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4) return one_run(argv[1], argv[2], argv[3]);
  oz::ensure_vips();
  oz::test::TempDir dir("bench");
  fs::path jpeg = dir / "camera 96 MP.jpg", png = dir / "panorama 30000 px.png", out = dir / "out";
  std::puts("making the pictures ...");
  seeded_picture(12000, 8000, 7).jpegsave(jpeg.c_str(), vips::VImage::option()->set("Q", 90));
  seeded_picture(30000, 10000, 11).pngsave(png.c_str(), vips::VImage::option()->set("compression", 3));
  std::printf("  %s %.0f MB, %s %.0f MB\n", jpeg.filename().c_str(), fs::file_size(jpeg) / 1e6,
              png.filename().c_str(), fs::file_size(png) / 1e6);

  const std::string self = fs::canonical("/proc/self/exe").string();
  const fs::path peer = dir / "peer.jpg";
  auto ours = [&](const char* tool, const fs::path& file) {
    return std::vector<std::string>{self, tool, file.string(), out.string()};
  };
  auto thumbnail = [&](const fs::path& file, int size, int quality) {
    return std::vector<std::string>{"vipsthumbnail", "-s", std::to_string(size), "-o",
                                    peer.string() + "[Q=" + std::to_string(quality) + ",optimize_coding]",
                                    file.string()};
  };

  line("Change size, 96-MP JPEG to 1600 px", compared(ours("convert-1600", jpeg), thumbnail(jpeg, 1600, 85)),
       "vipsthumbnail -s 1600");
  line("Change size, 30,000 px PNG to 1024 px", compared(ours("convert-1024", png), thumbnail(png, 1024, 85)),
       "vipsthumbnail -s 1024");
  line("Make smaller, 30,000 px PNG", compared(ours("smaller", png), thumbnail(png, 1600, 60)),
       "vipsthumbnail -s 1600 Q=60");
  line("Photos to PDF, 30,000 px PNG",
       compared(ours("pdf", png), {"vips", "jpegsave", png.string(), peer.string(), "--Q", "90"}),
       "vips jpegsave Q=90");
  return 0;
}
