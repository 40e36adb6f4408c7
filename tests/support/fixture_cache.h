// Files that outside producers (LibreOffice, pdfTeX, Ghostscript) make for the tests, kept in
// one folder of the machine's, outside every clone, under a name taken from the producer's
// installed build and the source: a later run on the same machine, in any folder, reuses them.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace oz::test {

// $ORLENZO_FIXTURE_CACHE, else $XDG_CACHE_HOME/orlenzo-test-fixtures, else ~/.cache/orlenzo-test-fixtures.
std::filesystem::path fixture_cache_dir();

// The installed program as the cache knows it (its file, size and time), so that an upgrade of
// the producer makes its fixtures anew; empty when it isn't installed.
std::string program_identity(const std::string& program);

// The file `make` writes from `source`; `make` gets an empty folder of its own and returns the
// made file's path there (an empty path: it couldn't, and nothing is kept). `producer` names
// the installed program that makes it. The same fixture is made once, across processes.
using MakeFixture = std::function<std::filesystem::path(const std::filesystem::path& work)>;
std::filesystem::path cached_fixture(const std::string& producer, const std::string& source, const std::string& ext,
                                     const MakeFixture& make);

// The parts of cached_fixture, for producers that make many files in one run: where the file
// of this producer, source and extension is kept (it may not be there yet), a lock that makes
// it once across processes, and putting a made file in its place whole.
std::filesystem::path fixture_path(const std::string& producer, const std::string& source, const std::string& ext);
void keep_fixture(const std::filesystem::path& made, const std::filesystem::path& fixture);

class FixtureLock {
 public:
  explicit FixtureLock(const std::filesystem::path& fixture);
  ~FixtureLock();
  FixtureLock(const FixtureLock&) = delete;
  FixtureLock& operator=(const FixtureLock&) = delete;

 private:
  int fd_;
};

// A LibreOffice user profile kept in the cache, held by this process while the object lives:
// converters side by side each get one of their own, and a warm profile starts faster.
class OfficeProfile {
 public:
  OfficeProfile();
  ~OfficeProfile();
  OfficeProfile(const OfficeProfile&) = delete;
  OfficeProfile& operator=(const OfficeProfile&) = delete;

  // The -env:UserInstallation argument for soffice.
  std::string argument() const;
  const std::filesystem::path& folder() const { return folder_; }

 private:
  int lock_fd_ = -1;
  std::filesystem::path folder_;
};

}  // namespace oz::test
