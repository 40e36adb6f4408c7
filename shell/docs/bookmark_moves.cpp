/*
 * Renumbers the bookmarked page indexes one at a time, keeping their stored order, so that each
 * stays with its page after an edit.
 */
#include "shell/docs/bookmark_moves.h"

namespace oz {

std::vector<int64_t> bookmarks_after(const std::vector<int64_t>& bookmarks, const std::string& op, int64_t i,
                                     int64_t to) {
  std::vector<int64_t> moved;
  for (int64_t p : bookmarks) {
    if (op == "delete") {
      if (p == i) continue;
      moved.push_back(p > i ? p - 1 : p);
    } else if (op == "duplicate" || op == "blank") {
      moved.push_back(p > i ? p + 1 : p);
    } else if (op == "move") {
      // Moving page 1 to 3 turns bookmarks 1, 2, 3 into 3, 1, 2.
      if (p == i) moved.push_back(to);
      else if (i < p && p <= to) moved.push_back(p - 1);
      else if (to <= p && p < i) moved.push_back(p + 1);
      else moved.push_back(p);
    } else {
      moved.push_back(p);
    }
  }
  return moved;
}

}  // namespace oz
