// A stand-in for the scan tray that the phone server fills: it decodes each photo in full
// with the image library's loader for the photo's own kind, as the tray does, and refuses
// photos past its capacity with the tray's sentence.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace oz::test {

inline constexpr const char* TRAY_FULL = "That's 200 pages already - make this PDF first, then scan the rest.";

class PhoneTrayStandIn {
 public:
  explicit PhoneTrayStandIn(std::filesystem::path folder, int capacity = 200)
      : folder_(std::move(folder)), capacity_(capacity) {}

  // Throws UserError(TRAY_FULL) when full; any other failure for a photo it can't decode.
  void add(const std::filesystem::path& photo);
  int pages() const;
  std::vector<std::filesystem::path> photos() const;
  int adds_tried() const { return tried_; }

  void stopped(const std::string& notice);
  std::vector<std::string> notices() const;

  const std::filesystem::path& folder() const { return folder_; }

  // Runs inside add before the decode (tests hold uploads there).
  std::function<void()> while_adding;

 private:
  std::filesystem::path folder_;
  int capacity_;
  mutable std::mutex mutex_;
  std::vector<std::filesystem::path> photos_;
  std::vector<std::string> notices_;
  std::atomic<int> tried_{0};
};

// Pictures made by the image library: a colour gradient of this size.
std::string png_photo(int width = 64, int height = 48);
std::string jpeg_photo(int width = 64, int height = 48);

}  // namespace oz::test
