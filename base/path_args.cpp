/*
 * Hands page arguments on as paths once usable_path has looked through their bytes and refused
 * control characters; a missing optional argument or list comes back empty, not as an error.
 */
#include "base/path_args.h"

#include "base/errors.h"

namespace oz {

const std::string& usable_path(const std::string& path) {
  // Unsigned, so UTF-8 bytes of 0x80 and above don't count as below 0x20.
  for (unsigned char c : path)
    if (c < 0x20 || c == 0x7f) throw UserError(UNUSABLE_FILE_NAME);
  return path;
}

std::string path_arg(const Args& args, size_t i) { return usable_path(args.text(i)); }

std::optional<std::string> optional_path_arg(const Args& args, size_t i) {
  if (!args.has(i)) return std::nullopt;
  return path_arg(args, i);
}

std::vector<std::string> path_list_arg(const Args& args, size_t i) {
  std::vector<std::string> paths;
  if (!args.has(i)) return paths;
  const Record& given = args.at(i);
  if (!given.is_array()) throw ArgError("paths must be a list");
  for (const Record& p : given) {
    if (!p.is_string()) throw ArgError("paths must be text");
    paths.push_back(usable_path(p.get<std::string>()));
  }
  return paths;
}

}  // namespace oz
