// The branding step of the build: brand.json for the build folder from the source's
// brand.json (when there is one) and the BRAND_<KEY> variables of the build's environment.
//   orlenzo-brand --from SOURCE --write TARGET   writes the branding file
//   orlenzo-brand [--from SOURCE] [stem|KEY]     prints the name, its file stem or a value
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/files.h"
#include "shell/startup/brand.h"

int main(int argc, char** argv) {
  std::optional<std::filesystem::path> from, target;
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if ((arg == "--from" || arg == "--write") && i + 1 < argc)
      (arg == "--from" ? from : target) = std::filesystem::path(argv[++i]);
    else
      rest.push_back(arg);
  }
  try {
    oz::Brand values = oz::brand_for_build(from);
    if (target) {
      // Unchanged text leaves the file alone, so nothing downstream rebuilds for it.
      std::string text = oz::brand_file_text(values);
      std::error_code ec;
      if (!std::filesystem::exists(*target, ec) || oz::read_file(*target) != text) oz::write_file_atomic(*target, text);
      return 0;
    }
    std::printf("%s\n", oz::brand_command(values, rest).c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
