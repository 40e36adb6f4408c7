/*
 * Packs files and folders into one zip, built under a hidden partial name beside the target and
 * renamed only when complete. Adding a member only registers it: libzip reads the files and writes
 * the zip in zip_close, so the sources must stay in place until then, and a file that can't be
 * read may fail only there. The order is open, add, close, release, rename. If an error is thrown
 * before the close succeeds, ZipCloser drops the archive.
 */
#include <sys/stat.h>
#include <zip.h>

#include <map>
#include <memory>
#include <set>

#include "base/errors.h"
#include "tools/files/file_tools.h"
#include "tools/files/zip_closer.h"
#include "tools/out_path.h"
#include "tools/tasks/task_place.h"
#include "tools/tool_errors.h"

namespace oz {

namespace fs = std::filesystem;

namespace {

using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

// Members of one name get distinct names: "scan.pdf", "scan (2).pdf".
std::string distinct_member(const std::string& member, std::set<std::string>& taken) {
  // Inserting into `taken` both tests and reserves a name. The set must be shared by all items of
  // one zip, because two chosen folders may have the same last name.
  fs::path p(member);
  std::string folder = p.has_parent_path() ? p.parent_path().generic_string() + "/" : "";
  for (int n = 1;; ++n) {
    std::string candidate = folder + numbered_name(p.filename().string(), false, n);
    if (taken.insert(candidate).second) return candidate;
  }
}

void add_file(zip_t* zip, const fs::path& file, const std::string& member, const std::string& password) {
  // Start 0 and length -1 take the whole file.
  zip_source_t* source = zip_source_file(zip, file.c_str(), 0, -1);
  if (!source) throw std::runtime_error(std::string("zip: ") + zip_strerror(zip));
  zip_int64_t index = zip_file_add(zip, member.c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    // The archive owns the source only once zip_file_add has succeeded, so a failure has to free
    // it here.
    zip_source_free(source);
    throw std::runtime_error(std::string("zip: ") + zip_strerror(zip));
  }
  zip_set_file_compression(zip, zip_uint64_t(index), ZIP_CM_DEFLATE, 0);
  if (!password.empty() && zip_file_set_encryption(zip, zip_uint64_t(index), ZIP_EM_AES_256, password.c_str()) != 0)
    throw std::runtime_error(std::string("zip: ") + zip_strerror(zip));
}

// The regular files under a folder, links not followed, sorted for a stable zip.
std::vector<fs::path> files_under(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied)) {
    struct stat st {};
    if (::lstat(entry.path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

// The 1 asks about encrypting rather than decrypting.
bool zip_aes_supported() { return zip_encryption_method_supported(ZIP_EM_AES_256, 1) != 0; }

Paths zip_files(const Paths& items, const Record& options, const Progress& progress) {
  if (items.empty()) throw ToolError("Select files or folders to zip.");
  std::string password = text_option(options, "password");
  // Refused before the zip is created, so a password is never silently dropped.
  if (!password.empty() && !zip_aes_supported())
    throw ToolError("Password-protected zips need AES zip support, which this build doesn't have.");
  std::string name = safe_stem(text_option(options, "name"), items.size() == 1 ? item_stem(items.front()) : "archive");
  fs::path target = out_path(items.front(), options, "", std::string(".zip"), name);
  // "scans.zip" is built as ".scans.zip.part". Being in the same folder, it can be put in place by
  // a rename.
  fs::path partial = target.parent_path() / ("." + target.filename().string() + ".part");
  int error = 0;
  ZipPtr zip(zip_open(partial.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error));
  if (!zip) throw std::runtime_error("zip: can't create " + partial.string());
  std::set<std::string> taken;
  for (const fs::path& item : items) {
    std::error_code ec;
    if (fs::is_directory(item, ec)) {
      std::string top = fs::absolute(item).lexically_normal().filename().string();
      // A path with a trailing slash, such as "/d/photos/", has an empty last part, so the name
      // comes from its parent path: "photos". Members then read "photos/sub/a.jpg".
      if (top.empty()) top = fs::absolute(item).lexically_normal().parent_path().filename().string();
      for (const fs::path& file : files_under(item))
        add_file(zip.get(), file, distinct_member(top + "/" + file.lexically_relative(item).generic_string(), taken),
                 password);
    } else {
      add_file(zip.get(), item, distinct_member(item.filename().string(), taken), password);
    }
    progress("added " + item.filename().string());
  }
  if (zip_close(zip.get()) != 0) throw std::runtime_error(std::string("zip: ") + zip_strerror(zip.get()));
  // A successful zip_close has already freed the archive; without the release ZipCloser would free
  // it a second time.
  zip.release();
  std::error_code ec;
  if (!fs::exists(partial, ec)) {  // nothing to store: libzip writes no file for an empty zip
    progress("-> " + target.string());
    return {};
  }
  // A file that took the target name in the meantime is not replaced; the run ends with an error.
  if (!rename_no_replace(partial, target)) throw std::system_error(EEXIST, std::generic_category(), target.string());
  progress("-> " + target.string());
  return {target};
}

}  // namespace oz
