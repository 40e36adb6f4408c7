/*
 * Picks a path that nothing occupies yet for a tool's result, creating the output folder when one
 * is set; the result file itself is left to the caller.
 */
#include "tools/out_path.h"

namespace oz {

namespace fs = std::filesystem;

fs::path out_path(const fs::path& source, const Record& options, const std::string& suffix,
                  std::optional<std::string> extension, std::optional<std::string> stem) {
  fs::path folder = source.parent_path();
  if (options.is_object() && options.contains("outdir") && options["outdir"].is_string() &&
      !options["outdir"].get<std::string>().empty()) {
    folder = options["outdir"].get<std::string>();
    fs::create_directories(folder);
  }
  std::string base = stem.value_or(source.stem().string()) + suffix;
  std::string ext = extension.value_or(source.extension().string());
  fs::path candidate = folder / (base + ext);
  std::error_code ec;
  // The entry itself is examined and links aren't followed, so a symlink whose target is gone
  // still counts as taken.
  for (int n = 1; fs::exists(fs::symlink_status(candidate, ec)); ++n)
    candidate = folder / (base + " (" + std::to_string(n) + ")" + ext);
  return candidate;
}

}  // namespace oz
