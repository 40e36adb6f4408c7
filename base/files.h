// File names and file writing shared by every part.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oz {

// The path itself when nothing of that name exists, else "stem (n).ext" with n = 2, 3, ...
std::filesystem::path unique(const std::filesystem::path& path);

// Like `unique`, but creates the name (empty, O_EXCL) so two writers at once never pick the
// same file. UserError(`none_free`) when no free name is found; system_error otherwise.
std::filesystem::path claim_unique(const std::filesystem::path& wanted, const std::string& none_free);

// Writes bytes under "<target>.tmp", flushes them to disk and renames over the target,
// so a reader never sees a half-written file. Throws std::system_error on failure.
void write_file_atomic(const std::filesystem::path& target, std::string_view bytes);

// Flushes a file written by someone else (a library) to disk. Throws std::system_error.
void sync_to_disk(const std::filesystem::path& file);

// Flushes everything written on the file system that holds `path` (a file or folder) to
// disk: one flush for many new files, where one each costs a journal commit each.
void sync_file_system(const std::filesystem::path& path);

// Writes bytes straight to the target (created with `mode`, or cut to nothing); a failed
// write removes it. Throws std::system_error on failure.
void write_file(const std::filesystem::path& target, std::string_view bytes, unsigned mode = 0644);

// Creates the file (O_EXCL, so never an existing name nor a link) with `mode` and writes the
// bytes; a failed write removes it. std::system_error (EEXIST for a taken name) on failure.
void write_new_file(const std::filesystem::path& target, std::string_view bytes, unsigned mode = 0600);

// UserError "That folder doesn't exist - choose another." when the target's folder is not an
// existing folder: a chosen or sent name in a missing folder is not a missing file. A name
// too long, a circle of links and a folder at the target's name each have their own sentence.
void need_folder_of(const std::filesystem::path& target);

// A file's extension in lower case, with its dot (".pdf"); "" when it has none.
std::string lower_extension(const std::filesystem::path& file);

// Opens a file for reading (O_CLOEXEC), refusing anything but a regular file without
// blocking on it: a folder, pipe, device or socket is NotAFileError; std::system_error for
// the rest.
int open_regular_file(const std::filesystem::path& file);

// The same check on a name, for callers that hand the name to a library.
void need_regular_file(const std::filesystem::path& file);

// Reads a whole file (open_regular_file); throws std::system_error (ENOENT, EACCES, ...) on failure.
std::string read_file(const std::filesystem::path& file);

struct DatedFile {
  std::filesystem::path path;
  std::filesystem::file_time_type when;  // last written
};

// The folder's files that `wanted` picks, last written first (ties by name); none when the
// folder can't be listed. For pruning stores: files whose time can't be read are left out.
std::optional<std::vector<DatedFile>> newest_first(const std::filesystem::path& folder,
                                                   const std::function<bool(const std::filesystem::path&)>& wanted);

}  // namespace oz
