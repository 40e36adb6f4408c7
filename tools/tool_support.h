// What the tools of the helper programs share: the progress callback, a temporary folder
// that cleans itself away, the detail of a program's failure and picking files by kind.
#pragma once

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace oz {

// One progress line of a tool.
using Progress = std::function<void(const std::string& line)>;
using Paths = std::vector<std::filesystem::path>;

// A fresh folder under the system's temporary folder, removed with what it holds however
// the tool ends.
class TempFolder {
 public:
  explicit TempFolder(const std::string& prefix = "kavrin_");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The last `chars` characters of the trimmed error output, or of the standard output when
// the error output is empty; never cut inside a UTF-8 character.
std::string failure_detail(const std::string& err, const std::string& out, size_t chars);

// The name an item goes by: a folder's whole name, a file's name without its extension.
std::string item_stem(const std::filesystem::path& item);

// Moves a finished file into place, copying across file systems.
void move_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes a file that a failed program may have left; never throws.
void remove_quietly(const std::filesystem::path& file);

// The files whose lower-case extension is in the set, in the order given.
Paths files_with(const Paths& files, const std::set<std::string>& extensions);

}  // namespace oz
