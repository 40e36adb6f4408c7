// The session's private folder for page pictures, and clearing the ones a crash left behind.
#pragma once

#include <filesystem>

namespace oz::scan {

inline constexpr const char* FOLDER_PREFIX = "kavrin_scan_";

// A new folder "kavrin_scan_XXXXXX" in `parent` (the system's temporary folder by default),
// owner-only and of an unguessable name. While the object lives it holds a shared lock on the
// folder, which tells a later start that the folder is still in use.
class ScanFolder {
 public:
  explicit ScanFolder(const std::filesystem::path& parent = std::filesystem::temp_directory_path());
  ~ScanFolder();
  ScanFolder(const ScanFolder&) = delete;
  ScanFolder& operator=(const ScanFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Deletes the folder with everything in it, ignoring failures. Idempotent.
  void remove();

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

// Removes this user's scan folders in `parent` that no running copy holds. Never fails.
void clear_stale_scan_folders(const std::filesystem::path& parent = std::filesystem::temp_directory_path());

}  // namespace oz::scan
