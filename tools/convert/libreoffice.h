// Running LibreOffice headless, always with a private profile: the person's own settings
// and macros never apply, and a LibreOffice they have open doesn't take the request over.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tools/child_process.h"

namespace oz {

// soffice with the profile folder `profile` (made by LibreOffice when missing), "--headless",
// "--norestore", then `args`, run in `cwd` for at most `seconds`.
ProgramResult run_soffice(const std::filesystem::path& soffice, const std::filesystem::path& profile,
                          const std::vector<std::string>& args, const std::filesystem::path& cwd, double seconds);

}  // namespace oz
