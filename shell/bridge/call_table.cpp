/*
 * Keeps page calls in a map sorted by name. Pointers from find and all stay valid as further calls
 * are added, but not once the table is destroyed or replaced.
 */
#include "shell/bridge/call_table.h"

#include <stdexcept>

namespace oz {

void CallTable::add(PageCall call) {
  if (call.name.empty() || call.name[0] == '_' || call.name == "tab_call")
    throw std::logic_error("not a page call name: " + call.name);
  if (calls_.count(call.name)) throw std::logic_error("page call registered twice: " + call.name);
  // The key needs its own copy, since moving the call takes call.name along.
  std::string name = call.name;
  calls_.emplace(std::move(name), std::move(call));
}

const PageCall* CallTable::find(std::string_view name) const {
  auto it = calls_.find(name);
  return it == calls_.end() ? nullptr : &it->second;
}

std::vector<const PageCall*> CallTable::all() const {
  std::vector<const PageCall*> out;
  for (const auto& [name, call] : calls_) out.push_back(&call);
  return out;
}

}  // namespace oz
