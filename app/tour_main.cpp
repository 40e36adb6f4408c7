// The tour step of the build: the sample tour PDF made from the HTML pages of a folder.
//   orlenzo-tour --from FOLDER --write TARGET
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "base/files.h"
#include "tools/sample/tour_pdf.h"

int main(int argc, char** argv) {
  std::filesystem::path from, target;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string arg = argv[i];
    if (arg == "--from") from = argv[i + 1];
    if (arg == "--write") target = argv[i + 1];
  }
  if (from.empty() || target.empty()) {
    std::fprintf(stderr, "usage: %s --from FOLDER --write TARGET\n", argv[0]);
    return 2;
  }
  try {
    std::string pdf = oz::tour_pdf_from_folder(from, "Welcome to Orlenzo");
    // Unchanged bytes leave the file alone.
    std::error_code ec;
    if (std::filesystem::exists(target, ec) && oz::read_file(target) == pdf) return 0;
    std::filesystem::create_directories(target.parent_path());
    oz::write_file_atomic(target, pdf);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
