// Scanning paper: each page of 12 MP JPEG and HEIC photos made ready for the PDF (clean-up on
// and off), peak memory for a 50-page PDF, the PDF-writing step against img2pdf on the same
// JPEGs, and scan_status over 200 known pages. Not run by CI.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/files.h"
#include "bench/bench_util.h"
#include "document/pictures/image_open.h"
#include "scan/scanner.h"
#include "tests/support/temp_dir.h"

using namespace oz::bench;
namespace fs = std::filesystem;
using vips::VImage;

namespace {

// "<prefix><n><ext>", put together without operator+ (GCC 12 warns wrongly on it).
std::string numbered(const char* prefix, int n, const char* ext) {
  char name[64];
  std::snprintf(name, sizeof name, "%s%d%s", prefix, n, ext);
  return name;
}

// 4000 x 3000: a sheet with lines of text on a wooden-dark table, with camera noise.
VImage photo() {
  VImage table = VImage::gaussnoise(4000, 3000, VImage::option()->set("mean", 70.0)->set("sigma", 18.0)->set("seed", 9));
  VImage sheet = VImage::gaussnoise(2600, 2400, VImage::option()->set("mean", 205.0)->set("sigma", 9.0)->set("seed", 10));
  for (int y = 160; y < 2240; y += 70) sheet = sheet.insert(VImage::black(1900, 22) + 35, 300, y);
  VImage grey = table.insert(sheet, 700, 300).cast(VIPS_FORMAT_UCHAR);
  VImage rgb = VImage::bandjoin({grey, (grey * 0.96).cast(VIPS_FORMAT_UCHAR), (grey * 0.9).cast(VIPS_FORMAT_UCHAR)});
  return rgb.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// The peak memory of this program run again as `--pages <folder> <clean> <count>`, in
// kilobytes: the child's own high-water mark (a spawned child's rusage carries the parent's).
long pages_peak_kb(const fs::path& folder, bool clean, int count) {
  std::string self = fs::read_symlink("/proc/self/exe").string();
  fs::path report = folder / "peak.txt";
  std::vector<std::string> argv{self, "--pages", folder.string(), clean ? "1" : "0", std::to_string(count)};
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return std::atol(oz::read_file(report).c_str());
}

long own_peak_kb() {
  std::string status = oz::read_file("/proc/self/status");
  size_t at = status.find("VmHWM:");
  return at == std::string::npos ? -1 : std::atol(status.c_str() + at + 6);
}

int pages_pdf(const fs::path& folder, bool clean, int count) {
  std::vector<oz::scan::PageCopy> pages;
  for (int i = 0; i < count; ++i) pages.push_back({std::to_string(i), folder / "photo.jpg", 0});
  fs::path out = folder / numbered(clean ? "clean" : "plain", count, "");
  fs::create_directories(out);
  double ms = median_ms(1, [&] { oz::scan::make_scan_pdf(pages, {{"clean", clean}, {"paper", "a4"}, {"folder", out.string()}}); });
  oz::write_file(folder / "peak.txt", std::to_string(own_peak_kb()));
  std::fprintf(stderr, "  %d pages, clean %s: %.1f s (%.2f s a page)\n", count, clean ? "on " : "off", ms / 1000,
               ms / 1000 / count);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  oz::ensure_vips();
  if (argc == 5 && std::string(argv[1]) == "--pages") return pages_pdf(argv[2], argv[3][0] == '1', std::atoi(argv[4]));

  oz::test::TempDir dir("scanbench");
  fs::path jpeg = dir / "photo.jpg", heic = dir / "photo.heic";
  VImage picture = photo();
  picture.jpegsave(jpeg.c_str(), VImage::option()->set("Q", 90));
  picture.heifsave(heic.c_str(), VImage::option()->set("Q", 60)->set("compression", VIPS_FOREIGN_HEIF_COMPRESSION_HEVC));
  std::printf("12 MP photo: JPEG %.1f MB, HEIC %.1f MB\n", fs::file_size(jpeg) / 1e6, fs::file_size(heic) / 1e6);

  std::printf("\nper page (median of 5)             clean on     clean off    thumbnail    add (full decode)\n");
  for (const fs::path& file : {jpeg, heic}) {
    oz::scan::PageCopy page{"p", file, 0};
    double on = median_ms(5, [&] { oz::scan::page_jpeg(page, true); });
    double off = median_ms(5, [&] { oz::scan::page_jpeg(page, false); });
    double thumb = median_ms(5, [&] { oz::scan::thumbnail_url(file, 90, oz::scan::THUMB_PX); });
    double add = median_ms(5, [&] { oz::scan::check_picture(file); });
    std::printf("  %-32s %8.0f ms  %8.0f ms  %8.0f ms  %8.0f ms\n", file.extension() == ".jpg" ? "12 MP JPEG" : "12 MP HEIC",
                on, off, thumb, add);
  }

  std::printf("\npeak memory of the whole process making a PDF of 12 MP JPEG photos\n");
  for (int count : {10, 50})
    for (bool clean : {true, false})
      std::printf("  %2d pages, clean %-3s %6.0f MB\n", count, clean ? "on" : "off", pages_peak_kb(dir.path(), clean, count) / 1024.0);

  // The PDF-writing step alone: the same 50 page JPEGs (12 MP photos reduced to 2200 px).
  std::vector<fs::path> files;
  std::vector<std::string> img2pdf{"img2pdf", "--pagesize", "A4", "-o", (dir / "img2pdf.pdf").string()};
  oz::scan::PageJpeg one = oz::scan::page_jpeg({"p", jpeg, 0}, false);
  for (int i = 0; i < 50; ++i) {
    fs::path file = dir / numbered("page", i, ".jpg");
    oz::write_file(file, one.bytes);
    files.push_back(file);
    img2pdf.push_back(file.string());
  }
  double ours = median_ms(5, [&] {  // read from disk and written to disk, as img2pdf does
    std::vector<oz::scan::PageJpeg> jpegs;
    for (const fs::path& file : files) jpegs.push_back({oz::read_file(file), one.w, one.h});
    oz::write_file(dir / "ours.pdf", oz::scan::jpegs_to_pdf(jpegs, "a4", false));
  });
  double theirs = median_ms(5, [&] { run(img2pdf); });
  std::printf("\nPDF of 50 page JPEGs (%.0f KB each)  ours %7.1f ms   img2pdf %7.1f ms   ratio %5.2f\n",
              one.bytes.size() / 1024.0, ours, theirs, ours / theirs);

  // 200 pages in the tray, every key known: nothing is decoded.
  fs::path small = dir / "small.jpg";
  picture.resize(0.4).jpegsave(small.c_str());
  auto session = std::make_shared<oz::scan::Session>(oz::scan::PhoneFactory{}, dir.path());
  for (int i = 0; i < 200; ++i) {
    fs::path copy = session->dir() / numbered("p", i, ".jpg");
    fs::copy_file(small, copy);
    session->add(copy, "phone");
  }
  std::set<std::string> known;
  double first = median_ms(1, [&] {
    for (const auto& p : session->status({})["pages"]) known.insert(p["key"].get<std::string>());
  });
  double again = median_ms(9, [&] { session->status(known); });
  double thumbs_again = median_ms(3, [&] { session->status({}); });
  std::printf("\nscan_status, 200 pages: first (200 thumbnails made) %8.1f ms\n", first);
  std::printf("                        all keys known            %8.3f ms\n", again);
  std::printf("                        none known (thumbnails kept) %5.3f ms\n", thumbs_again);
  return 0;
}
