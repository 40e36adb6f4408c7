// What a command prints, read back by the tests that check files with other tools.
#pragma once

#include <string>

#include "tests/support/keyring_session.h"

namespace oz::test {

inline std::string run_output(const std::string& command) { return shell_output(command); }

}  // namespace oz::test
