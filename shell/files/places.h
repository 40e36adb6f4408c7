// Fixed places: the data folder and the folders beside the program.
#pragma once

#include <filesystem>

namespace oz {

// The person's home folder (HOME, else the account's).
std::filesystem::path home_dir();

// The data folder "~/.kavrin", read from HOME at the time of use.
std::filesystem::path config_dir();
std::filesystem::path settings_file();
std::filesystem::path log_file();

// The folder that holds the running program, and the page's folder "ui" beside it.
std::filesystem::path program_dir();
std::filesystem::path ui_dir();

// Makes the data folder (owner-only) when it is missing.
void ensure_config_dir();

}  // namespace oz
