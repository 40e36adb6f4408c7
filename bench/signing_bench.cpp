// Signing a 200 MB PDF (img2pdf pages of large photos) against `pdfsig -add-signature` on the
// same file, with each one's peak memory; checking a 100 MB file that we signed five times
// against `pdfsig -nocert -no-ocsp`. Each side runs as its own process, timed here, its peak
// memory read by GNU time, so the figures compare like with like. Not run by CI.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/files.h"
#include "bench/bench_util.h"
#include "bench/signing_peer.h"
#include "signing/identity.h"
#include "signing/sign_pdf.h"
#include "signing/verify_pdf.h"
#include "tests/support/temp_dir.h"

using namespace oz::bench;
namespace fs = std::filesystem;

namespace {

const char* PASSWORD = "bench password";

struct Measured {
  double ms;
  long peak_kb;
};

// Runs a program (output thrown away) and reports its wall time and its own peak memory.
// GNU time reads the peak: a child spawned from here would count this process's memory too.
Measured measured(const std::vector<std::string>& argv, const fs::path& peak_file) {
  std::vector<std::string> full = {"/usr/bin/time", "-f", "%M", "-o", peak_file.string()};
  full.insert(full.end(), argv.begin(), argv.end());
  auto start = Clock::now();
  run(full);
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  return {ms, std::atol(oz::read_file(peak_file).c_str())};
}

Measured median_run(int runs, const std::vector<std::string>& argv, const fs::path& folder) {
  std::vector<Measured> all;
  for (int k = 0; k < runs; ++k) all.push_back(measured(argv, folder / "peak.txt"));
  std::sort(all.begin(), all.end(), [](const Measured& a, const Measured& b) { return a.ms < b.ms; });
  Measured mid = all[all.size() / 2];
  for (const Measured& m : all) mid.peak_kb = std::max(mid.peak_kb, m.peak_kb);
  return mid;
}

// Pages of noise photos (nothing compresses them), embedded as they are by img2pdf.
fs::path photo_pdf(const fs::path& folder, int pages, const std::string& name) {
  fs::path pictures = folder / "pictures";
  fs::create_directories(pictures);
  run({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
       "nullsrc=s=2500x2500,geq=random(1)*255:random(2)*255:random(3)*255", "-frames:v", "4", "-q:v", "1",
       (pictures / "p%d.jpg").string()});
  std::vector<std::string> argv = {"img2pdf"};
  for (int i = 0; i < pages; ++i) argv.push_back((pictures / ("p" + std::to_string(1 + i % 4) + ".jpg")).string());
  fs::path pdf = folder / name;
  argv.insert(argv.end(), {"-o", pdf.string()});
  run(argv);
  return pdf;
}

oz::SignOptions options() {
  oz::SignOptions o;
  o.password = PASSWORD;
  o.timestamp = false;
  return o;
}

double mb(const fs::path& file) { return double(fs::file_size(file)) / (1 << 20); }

void rows(const char* what, const Measured& ours, const Measured& theirs, const char* peer) {
  std::printf("%-28s ours %8.1f ms %7.1f MB peak   %s %8.1f ms %7.1f MB peak   time ratio %5.2f\n", what, ours.ms,
              ours.peak_kb / 1024.0, peer, theirs.ms, theirs.peak_kb / 1024.0, ours.ms / theirs.ms);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--sign") {
    oz::sign_pdf(fs::path(argv[2]), argv[3], options());
    return 0;
  }
  if (argc == 3 && std::string(argv[1]) == "--check") {  // fails unless all five signatures are fine
    oz::Record results = oz::verify_pdf(fs::path(argv[2]));
    for (const oz::Record& r : results)
      if (oz::verdict(r, "x").level != "ok") return 1;
    return results.size() == 5 ? 0 : 1;
  }

  oz::test::TempDir home("signbench-home");
  setenv("HOME", home.path().c_str(), 1);
  for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
    fs::create_directories(home / var);
    setenv(var, (home / var).c_str(), 1);
  }
  oz::NewCertificate identity;
  identity.name = "Ann Lee";
  identity.password = PASSWORD;
  identity.key_bits = 2048;
  oz::create_certificate(identity);

  oz::test::TempDir dir("signbench");
  std::string self = fs::canonical("/proc/self/exe").string();

  fs::path big = photo_pdf(dir.path(), 31, "big.pdf");
  fs::path db = nss_signer(dir.path());
  fs::path ours_out = dir / "ours.pdf", theirs_out = dir / "theirs.pdf";
  Measured ours = median_run(3, {self, "--sign", big.string(), ours_out.string()}, dir.path());
  Measured theirs = median_run(3, pdfsig_signing(db, big, theirs_out), dir.path());
  std::printf("signing, %.0f MB, 31 pages\n", mb(big));
  rows("  sign", ours, theirs, "pdfsig -add-signature");

  fs::path hundred = photo_pdf(dir.path(), 16, "hundred.pdf");
  fs::path signed5 = dir / "signed5.pdf";
  fs::copy_file(hundred, signed5);
  for (int i = 0; i < 5; ++i) {
    fs::path next = dir / "next.pdf";
    run({self, "--sign", signed5.string(), next.string()});
    fs::rename(next, signed5);
  }
  Measured check = median_run(3, {self, "--check", signed5.string()}, dir.path());
  Measured peer = median_run(3, {"pdfsig", "-nocert", "-no-ocsp", signed5.string()}, dir.path());
  std::printf("checking, %.0f MB, 5 signatures\n", mb(signed5));
  rows("  check", check, peer, "pdfsig -nocert -no-ocsp");
}
