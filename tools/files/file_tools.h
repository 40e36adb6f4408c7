// The files-and-folders tools: renaming many files, tidying a folder, finding identical
// files, zipping and unzipping.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/record.h"
#include "tools/tool_options.h"

namespace oz {

using RenamePair = std::pair<std::filesystem::path, std::filesystem::path>;

// The new names, in the order the renaming takes; nothing changes on disk. Options: mode
// ("Add prefix", ...), text, replace, start. A text or replacement holding "/" or NUL is
// refused with a ToolError.
std::vector<RenamePair> rename_preview(const Paths& files, const Record& options);
// Renames (a taken target is skipped with a "skip" line); returns the new paths.
Paths bulk_rename(const Paths& files, const Record& options, const Progress& progress);

// Sorts the folder's loose files into category folders (options folder, dry_run,
// older_days); returns the moved files' new paths.
Paths tidy_folder(const Paths& ignored, const Record& options, const Progress& progress);

// Writes "duplicates_report.txt" into the first folder naming identical files (option
// move: extras into its "_duplicates" folder); returns the report's path.
Paths find_duplicates(const Paths& folders, const Record& options, const Progress& progress);

// Moves a file into `folder` under `name` or its first free " (n)" form counting from
// `first`; answers the path taken.
std::filesystem::path move_to_free_name(const std::filesystem::path& file, const std::filesystem::path& folder,
                                        const std::string& name, int first);

// True when this build writes and reads WinZip AES zips (so the zip task offers a password).
bool zip_aes_supported();

// Packs the files and folders into one zip (options name, password, outdir); returns its path.
Paths zip_files(const Paths& items, const Record& options, const Progress& progress);
// Unpacks each zip into a folder of its stem in the output folder; returns the folders.
Paths unzip_files(const Paths& zips, const Record& options, const Progress& progress);

}  // namespace oz
