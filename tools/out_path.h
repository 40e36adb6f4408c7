// Where one result of a tool goes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/record.h"

namespace oz {

// The folder is options["outdir"] (made when missing), else the source's folder; the name
// stem + suffix + extension, or stem + suffix + " (n)" + extension with n = 1, 2, ... when
// taken. Extension and stem default to the source's.
std::filesystem::path out_path(const std::filesystem::path& source, const Record& options,
                               const std::string& suffix = "", std::optional<std::string> extension = {},
                               std::optional<std::string> stem = {});

}  // namespace oz
