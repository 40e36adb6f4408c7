#include "shell/app/compose.h"

#include "shell/file_calls.h"
#include "shell/read_part.h"

namespace oz {

std::unique_ptr<Bridge> make_bridge(std::vector<std::filesystem::path> start_files) {
  auto bridge = std::make_unique<Bridge>(std::move(start_files));
  // Each feature part adds its calls and fills its hooks here, in lookup order
  // (CALL_OWNERS), as the part comes to stand.
  add_file_calls(*bridge);
  add_read_part(*bridge);
  return bridge;
}

}  // namespace oz
