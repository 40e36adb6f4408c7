// The recent-files list: the settings key "recent", newest first, at most eight paths.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>

#include "base/record.h"

namespace oz {

inline constexpr size_t MAX_RECENT = 8;

// Puts the path at the front (no other entry equal to it) and cuts the list to eight.
void remember_recent(const std::filesystem::path& file);

// Takes every entry equal to the path out of the list.
void forget_recent(const std::filesystem::path& file);

// The entries for the page, {path, name, folder, modified}, for the files that still exist;
// missing ones stay in the settings.
Record recent_entries();

// "05 Nov 2026" in local time, with English month names whatever the locale.
std::string day_month_year(std::time_t when);

}  // namespace oz
