/*
 * Collects the pages in a set, which sorts them and drops repeats; something other than a list
 * ends in the same error as an empty one.
 */
#include "translate/job_pages.h"

#include <cmath>
#include <set>

#include "base/errors.h"

namespace oz::translate {

std::vector<int> job_pages(const Record& given, int page_count) {
  std::set<int> pages;
  if (given.is_array())
    for (const Record& value : given) {
      if (!value.is_number() || value.is_boolean()) continue;
      double number = value.get<double>();
      // With 5 pages, 4.0 passes, while 2.5, -1 and 5 are dropped before the cast.
      if (number != std::floor(number) || number < 0 || number >= page_count) continue;
      pages.insert(static_cast<int>(number));
    }
  if (pages.empty()) throw UserError(CHOOSE_PAGE);
  return {pages.begin(), pages.end()};
}

}  // namespace oz::translate
