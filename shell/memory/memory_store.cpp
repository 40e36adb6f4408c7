/*
 * Keeps one DocMemory per folder in a locked map; entries are never removed, so returned
 * references stay valid when another folder is added.
 */
#include "shell/memory/memory_store.h"

#include <map>
#include <memory>
#include <mutex>

#include "shell/files/places.h"

namespace oz {

DocMemory& memory_store() {
  static std::mutex mu;
  static std::map<std::filesystem::path, std::unique_ptr<DocMemory>> stores;
  std::filesystem::path folder = config_dir() / "docs";
  std::lock_guard guard(mu);
  auto& store = stores[folder];
  if (!store) store = std::make_unique<DocMemory>(folder);
  return *store;
}

}  // namespace oz
