#include "shell/app/compose.h"

#include "shell/kept_part.h"

namespace oz {

std::unique_ptr<Bridge> make_bridge(std::vector<std::filesystem::path> start_files) {
  auto bridge = std::make_unique<Bridge>(std::move(start_files));
  // Each feature part adds its calls and fills its hooks here, in lookup order
  // (CALL_OWNERS), as the part comes to stand.
  add_kept_part(*bridge);
  return bridge;
}

}  // namespace oz
