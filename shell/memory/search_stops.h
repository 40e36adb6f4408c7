// Which search of each tab is the newest. A search holds the bridge lock page by page; the
// next one of its tab (an empty one just to stop) makes it end after the page it is on.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace oz {

class SearchStops {
 public:
  // A new search of the tab, asked before it waits for the lock: every earlier one of the
  // tab counts as stopped from now on.
  uint64_t begin(const std::string& tab);
  bool stopped(const std::string& tab, uint64_t search) const;

 private:
  mutable std::mutex mu_;
  std::map<std::string, uint64_t> newest_;
};

}  // namespace oz
