// The options of a tool asked to write its files into one folder.
#pragma once

#include <filesystem>

#include "base/record.h"

namespace oz::test {

inline Record outdir(const std::filesystem::path& dir) { return Record{{"outdir", dir.string()}}; }

}  // namespace oz::test
