// Handing a file to the system: its folder in the file manager, or the file in its default
// program, through xdg-open started without a shell and without waiting for it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace oz {

inline constexpr const char* NOT_A_PROGRAM_LAUNCHER =
    "This file is a program or an app launcher, so it isn't opened from here - start it from your file "
    "manager if you trust it.";

// The path the page named, when it is absolute and exists; else std::system_error(ENOENT).
std::filesystem::path existing_absolute(const std::string& given);

// Throws UserError for what the desktop would run: a desktop entry, a program's or script's
// file name (.exe, .sh, ...), or a file starting as a program does (ELF, "#!", MZ).
void refuse_programs(const std::filesystem::path& file);

struct Detached {
  bool new_session = false;         // a session of its own (setsid), so it outlives ours
  std::filesystem::path output;     // its output and errors appended here; none: nowhere
  std::optional<std::vector<std::string>> environment;  // "NAME=value" entries; none: ours
};

// Starts the program (looked up on PATH) with exactly these arguments and no input; the child
// is reaped in the background. Throws std::runtime_error when it can't be started.
void start_detached(const std::vector<std::string>& argv, const Detached& how = {});

void show_in_folder(const std::string& given);
void open_external(const std::string& given);

}  // namespace oz
