// Getting the announced file: streamed into "<target>.part", its size and SHA-256 checked
// while it arrives, renamed to the target only when both match.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace oz::update {

inline constexpr uint64_t MAX_BYTES = 900000000;  // the largest download accepted
inline constexpr size_t CHUNK = 1048576;          // bytes written at a time

struct DownloadJob {
  std::string url;
  std::filesystem::path target;
  uint64_t size = 0;
  std::string sha256;  // lower-case hexadecimal
  std::string user_agent;
  double idle_seconds = 30;  // without a byte from the server; never a limit on the whole
  std::function<void(uint64_t done)> progress;
  std::function<bool()> cancelled;
};

// Throws BuildRefused with the reason; Cancelled when `cancelled` turned true.
void download_checked(const DownloadJob& job);

// The file's SHA-256 in lower-case hexadecimal; none when it can't be read.
std::string sha256_of_file(const std::filesystem::path& file);

}  // namespace oz::update
