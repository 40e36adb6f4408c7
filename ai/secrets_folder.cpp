/*
 * Keeps secrets as files and picks the store the application uses. Reads open the file afresh,
 * with no copy held in memory; writes prepare the folder, fill a temporary file and rename it over
 * the target. Key names pass through secret_file_name, while a SecretEntry brings its own file
 * name, used as it stands.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "ai/secrets.h"
#include "base/errors.h"
#include "base/log.h"

namespace oz::ai {

namespace fs = std::filesystem;

namespace {

constexpr const char* FOLDER_REFUSED =
    "The secrets folder can't be written - check KAVRIN_SECRETS_DIR and try again.";

void warn_unencrypted_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    log().warning("secrets are kept unencrypted in the folder KAVRIN_SECRETS_DIR names");
  });
}

class FolderStore : public SecretStore {
 public:
  explicit FolderStore(fs::path folder) : folder_(std::move(folder)) { warn_unencrypted_once(); }

  std::optional<std::string> get(const std::string& name) override {
    std::optional<std::string> text = read_whole(file(name));
    // A file written by hand may end with a line break.
    if (text && !text->empty() && text->back() == '\n') text->pop_back();
    // For "abc\r\n" the line above took the "\n" and this one takes the "\r"; read_entry returns
    // its text untouched.
    if (text && !text->empty() && text->back() == '\r') text->pop_back();
    return text;
  }

  void set(const std::string& name, const std::string& value) override { write_whole(secret_file_name(name), value); }

  EntryRead read_entry(const SecretEntry& entry) override { return {read_whole(folder_ / entry.file), {}}; }
  void write_entry(const SecretEntry& entry, const std::string& text) override { write_whole(entry.file, text); }
  void remove_entry(const SecretEntry& entry) override { remove_file(folder_ / entry.file); }

  void remove(const std::string& name) override { remove_file(file(name)); }

  std::string place() const override { return "in the secrets folder"; }
  std::string place_from() const override { return "from the secrets folder"; }

 private:
  fs::path file(const std::string& name) const { return folder_ / secret_file_name(name); }

  // Nothing for a missing file, a link or one that can't be read.
  static std::optional<std::string> read_whole(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, size_t(n));
    ::close(fd);
    // A read that fails midway drops what was gathered, so that a cut-off secret isn't taken for a
    // whole one. An empty file gives empty text, not none.
    if (n < 0) return std::nullopt;
    return text;
  }

  static void remove_file(const fs::path& path) {
    // A missing file counts as removed. For a symlink, unlink takes away the link and not what it
    // points to.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) throw UserError(FOLDER_REFUSED);
  }

  // A unique temporary file then a rename, so writers at once never mix their records.
  void write_whole(const std::string& file_name, const std::string& value) {
    make_folder();
    fs::path target = folder_ / file_name;
    // In the same folder as the target, so the rename stays on one filesystem and swaps the file
    // in one step.
    std::string tmp = (folder_ / (file_name + ".XXXXXX")).string();
    int fd = ::mkostemp(tmp.data(), O_CLOEXEC);  // 0600
    if (fd < 0) throw UserError(FOLDER_REFUSED);
    bool ok = ::fchmod(fd, 0600) == 0;
    for (size_t done = 0; ok && done < value.size();) {
      ssize_t n = ::write(fd, value.data() + done, value.size() - done);
      ok = n > 0;
      if (ok) done += size_t(n);
    }
    // Flushed before the rename, so that a crash doesn't leave the final name on a half-written
    // file.
    ok = ok && ::fsync(fd) == 0;
    // close stands first in the expression so that it runs even after an earlier failure.
    ok = (::close(fd) == 0) && ok;
    // rename replaces a symlink at the target rather than writing through it.
    if (!ok || ::rename(tmp.c_str(), target.c_str()) != 0) {
      ::unlink(tmp.c_str());
      throw UserError(FOLDER_REFUSED);
    }
  }

  void make_folder() {
    struct stat st;
    if (::lstat(folder_.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) throw UserError(FOLDER_REFUSED);  // a symlink or a file
      if ((st.st_mode & 0777) != 0700 && ::chmod(folder_.c_str(), 0700) != 0) throw UserError(FOLDER_REFUSED);
      return;
    }
    std::error_code ec;
    fs::create_directories(folder_.parent_path(), ec);
    // EEXIST covers another process making the folder since the lstat. A failure to make the
    // parents surfaces here too, as ec isn't read.
    if (::mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST) throw UserError(FOLDER_REFUSED);
    ::chmod(folder_.c_str(), 0700);  // whatever the umask
  }

  fs::path folder_;
};

}  // namespace

// Replacing "/" and "." keeps the file inside the folder: "My/Key.1" becomes "my_key_1.key".
// Different names can share a file, as "a.b" and "a b" do.
std::string secret_file_name(const std::string& name) {
  std::string out;
  for (char c : name) {
    char l = char(std::tolower(static_cast<unsigned char>(c)));
    bool keep = (l >= 'a' && l <= 'z') || (l >= '0' && l <= '9') || l == '_' || l == '-';
    out.push_back(keep ? l : '_');
  }
  return out + ".key";
}

std::unique_ptr<SecretStore> folder_store(fs::path folder) { return std::make_unique<FolderStore>(std::move(folder)); }

bool valid_secret(std::string_view secret) {
  if (secret.empty()) return false;
  for (unsigned char c : secret)
    if (c < 0x21 || c > 0x7E) return false;
  return true;
}

SecretStore& secrets() {
  static std::unique_ptr<SecretStore> store = [] {
    const char* dir = std::getenv("KAVRIN_SECRETS_DIR");
    // An empty variable counts as unset. The lambda runs once, so later changes to the environment
    // have no effect.
    if (dir && *dir) return folder_store(dir);
    return keyring_store();
  }();
  return *store;
}

}  // namespace oz::ai
