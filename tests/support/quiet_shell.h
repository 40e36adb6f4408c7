// Shell commands run for their exit status alone, their output dropped, with quoted paths.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace oz::test {

inline int sh(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

inline std::string q(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

}  // namespace oz::test
