// The composed bridge: the core and the feature parts, in lookup order.
#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "shell/bridge/bridge.h"

namespace oz {

std::unique_ptr<Bridge> make_bridge(std::vector<std::filesystem::path> start_files = {});

}  // namespace oz
