/*
 * Copies the shipped tour to a file named after the brand and hands the page its path. The page
 * call, which takes no arguments, runs sample_path_call; that picks the folders and brand for
 * copy_sample, which gets the file name from sample_name.
 */
#include "tools/sample/sample_copy.h"

#include <algorithm>

#include "base/errors.h"
#include "base/files.h"
#include "shell/bridge/bridge.h"
#include "shell/files/places.h"
#include "shell/startup/brand.h"

namespace oz {

namespace fs = std::filesystem;

std::string sample_name(const std::string& brand_name) {
  // A "/" would turn the name into a path, and a zero byte would end it early in system calls:
  // "A/B" gives "Welcome to A B.pdf".
  std::string name = brand_name;
  std::replace(name.begin(), name.end(), '/', ' ');
  name.erase(std::remove(name.begin(), name.end(), '\0'), name.end());
  return "Welcome to " + name + ".pdf";
}

fs::path copy_sample(const fs::path& source, const fs::path& folder, const std::string& brand_name) {
  std::error_code ec;
  if (!fs::is_regular_file(source, ec)) throw UserError("The sample document is missing from this copy of the app.");
  fs::create_directories(folder);
  fs::path copy = folder / sample_name(brand_name);
  write_file_atomic(copy, read_file(source));
  return copy;
}

Record sample_path_call() {
  fs::path copy = copy_sample(ui_dir() / "sample" / SAMPLE_SOURCE_NAME, config_dir() / "sample", brand().name);
  return Record{{"path", copy.string()}};
}

void add_sample_calls(Bridge& bridge) {
  bridge.calls().add(PageCall{"sample_path", "OpenMixin", Wrapper::safe, [](Bridge&, const Args& args) {
                                args.at_most(0);
                                return sample_path_call();
                              }});
}

}  // namespace oz
