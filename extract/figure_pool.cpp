/*
 * Counts how many printed figures of each group can be paired with a figure in the results. The
 * results' amounts go into a pool by size and page, and each match takes one out, so the order of
 * matching decides which group gets it.
 */
#include "extract/figure_pool.h"

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "extract/amounts.h"
#include "extract/item_fields.h"

namespace oz::extract {

namespace {

// Unused result figures: size -> page (0 when unknown) -> how many.
using Pool = std::map<int64_t, std::map<int, int>>;

void put(Pool& pool, const Record& value, int page) {
  // -12.50 and 12.50 both count under 1250; text that is no amount is left out.
  if (std::optional<int64_t> c = cents(scalar_text(value))) ++pool[std::llabs(*c)][page];
}

Pool pool_of(const std::vector<ExtractResult>& results) {
  Pool pool;
  for (const ExtractResult& r : results) {
    for (const Record& f : r.fields) put(pool, f.value("value", Record()), page_of(f));
    for (const Record& row : r.rows)
      for (const Record& cell : row["cells"]) put(pool, cell, page_of(row));
  }
  return pool;
}

// Takes one result figure of this size from the page, or from any page when page is none.
bool take(Pool& pool, int64_t size, std::optional<int> page) {
  auto found = pool.find(size);
  if (found == pool.end()) return false;
  auto& pages = found->second;
  auto at = page ? pages.find(*page) : pages.begin();
  if (at == pages.end()) return false;
  // Used-up entries are erased, so any entry found has at least one figure left and begin() above
  // never meets an empty map.
  if (--at->second == 0) pages.erase(at);
  if (pages.empty()) pool.erase(found);
  return true;
}

}  // namespace

std::vector<int> figures_held(const std::vector<ExtractResult>& results,
                              const std::vector<std::vector<PrintedFigure>>& groups) {
  Pool pool = pool_of(results);
  std::vector<int> held(groups.size(), 0);
  std::vector<std::vector<bool>> matched(groups.size());
  for (size_t g = 0; g < groups.size(); ++g) {
    matched[g].resize(groups[g].size());
    for (size_t i = 0; i < groups[g].size(); ++i)
      if (take(pool, groups[g][i].size, groups[g][i].page)) matched[g][i] = true, ++held[g];
  }
  // Runs after every group has had its own page's figures. With one result of 5000 on page 2 and
  // printings on pages 1 and 2, a single pass would give it to page 1 if that came first.
  for (size_t g = 0; g < groups.size(); ++g)
    for (size_t i = 0; i < groups[g].size(); ++i)
      if (!matched[g][i] && take(pool, groups[g][i].size, std::nullopt)) ++held[g];
  return held;
}

}  // namespace oz::extract
