/*
 * Stores made files under names hashed from their producer and source, and lets processes share
 * them through flock on files beside them. A request looks for the file, takes its lock, looks
 * again, makes it in a temporary folder and moves it into place by rename, so a reader never sees
 * half a file. Locks live as long as their descriptor: the local lock class takes one and hands it
 * to the public classes, which close it. Office profiles use the same locks to pick a free folder
 * from a fixed set.
 */
#include "tests/support/fixture_cache.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "tests/support/temp_dir.h"

namespace oz::test {

namespace fs = std::filesystem;

namespace {

std::string sha256_hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned int k = 0; k < size; ++k) out += {hex[digest[k] >> 4], hex[digest[k] & 15]};
  return out;
}

// A name with a slash is returned as it is, without a check; a name found nowhere gives an empty
// path.
fs::path found_on_path(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  // The `<=` lets an empty last entry be tried as well; an empty entry yields the bare program
  // name, which means the current folder.
  for (size_t start = 0; start <= dirs.size();) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    fs::path candidate = fs::path(dirs.substr(start, end - start)) / program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

// An exclusive lock on a file of the cache, released when the object goes.
class FileLock {
 public:
  // O_CLOEXEC keeps programs started meanwhile from inheriting the descriptor, which would hold
  // the lock after this process lets go.
  explicit FileLock(const fs::path& file, bool wait = true) : fd_(::open(file.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644)) {
    if (fd_ < 0) throw std::runtime_error("cannot open " + file.string());
    // A lock that can't be had doesn't throw: held() then answers false, which is how a caller
    // that doesn't wait learns that the file is taken.
    if (::flock(fd_, wait ? LOCK_EX : LOCK_EX | LOCK_NB) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool held() const { return fd_ >= 0; }
  // Gives the descriptor away with the lock still on it; the taker must close it.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

constexpr int kOfficeProfiles = 8;

}  // namespace

fs::path fixture_cache_dir() {
  fs::path dir;
  // A variable that is set but empty counts as unset, here and in the next two cases.
  if (const char* own = std::getenv("ORLENZO_FIXTURE_CACHE"); own && *own) dir = own;
  else if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg) dir = fs::path(xdg) / "orlenzo-test-fixtures";
  else if (const char* home = std::getenv("HOME"); home && *home) dir = fs::path(home) / ".cache" / "orlenzo-test-fixtures";
  else dir = fs::temp_directory_path() / "orlenzo-test-fixtures";
  fs::create_directories(dir);
  return dir;
}

std::string program_identity(const std::string& program) {
  std::error_code ec;
  // Resolving links means that an upgrade which only points a link at another file changes the
  // identity too.
  fs::path file = fs::canonical(found_on_path(program), ec);
  if (ec || file.empty()) return {};
  auto size = fs::file_size(file, ec);
  auto time = fs::last_write_time(file, ec).time_since_epoch();
  return file.string() + " " + std::to_string(size) + " " +
         std::to_string(std::chrono::duration_cast<std::chrono::seconds>(time).count());
}

fs::path fixture_path(const std::string& producer, const std::string& source, const std::string& ext) {
  // The zero bytes keep the parts apart, so "ab" with "c" and "a" with "bc" give different keys.
  // The 32 hex digits kept are 128 bits of the hash.
  std::string key = sha256_hex(program_identity(producer) + '\0' + producer + '\0' + ext + '\0' + source).substr(0, 32);
  return fixture_cache_dir() / (key + ext);
}

void keep_fixture(const fs::path& made, const fs::path& fixture) {
  // The copy lands in the cache folder first because rename replaces a file in one step only
  // within one file system, and the work folder may be on another. The process id keeps two
  // writers' copies apart.
  fs::path partial = fixture.string() + "." + std::to_string(::getpid());
  fs::copy_file(made, partial, fs::copy_options::overwrite_existing);
  fs::rename(partial, fixture);
}

FixtureLock::FixtureLock(const fs::path& fixture) {
  FileLock lock(fixture.string() + ".lock");
  fd_ = lock.release();
}

FixtureLock::~FixtureLock() {
  if (fd_ >= 0) ::close(fd_);
}

fs::path cached_fixture(const std::string& producer, const std::string& source, const std::string& ext,
                        const MakeFixture& make) {
  fs::path out = fixture_path(producer, source, ext);
  if (fs::exists(out)) return out;
  FixtureLock lock(out);
  // Another process may have made the file while this one waited for the lock.
  if (fs::exists(out)) return out;
  TempDir work("fixture");
  fs::path made = make(work.path());
  // A failure leaves no trace in the cache, so the next call tries again.
  if (made.empty() || !fs::exists(made)) return {};
  keep_fixture(made, out);
  return out;
}

OfficeProfile::OfficeProfile() {
  fs::path dir = fixture_cache_dir();
  // Takes the first profile that is free, without waiting for those in use.
  for (int k = 0; k < kOfficeProfiles && lock_fd_ < 0; ++k) {
    FileLock lock(dir / ("lo-profile-" + std::to_string(k) + ".lock"), false);
    if (lock.held()) lock_fd_ = lock.release(), folder_ = dir / ("lo-profile-" + std::to_string(k));
  }
  if (lock_fd_ < 0) {
    // With all eight in use, wait for one picked by process id, which spreads the waiters: process
    // 4242 waits for profile 2.
    int k = ::getpid() % kOfficeProfiles;
    FileLock lock(dir / ("lo-profile-" + std::to_string(k) + ".lock"));
    lock_fd_ = lock.release();
    folder_ = dir / ("lo-profile-" + std::to_string(k));
  }
}

OfficeProfile::~OfficeProfile() {
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

std::string OfficeProfile::argument() const { return "-env:UserInstallation=file://" + folder_.string(); }

}  // namespace oz::test
