// Matching printed figures against the figures of results, counted as a multiset: a statement
// repeats amounts (a monthly payment), so one result figure must not vouch for two printings.
#pragma once

#include <cstdint>
#include <vector>

#include "extract/extract_result.h"

namespace oz::extract {

struct PrintedFigure {
  int64_t size = 0;  // hundredths, sign dropped
  int page = 0;      // from 1
};

// For each group of printed figures, how many the results hold. Each result figure is used once:
// first by a figure printed on the page its field or row came from, then by any other.
std::vector<int> figures_held(const std::vector<ExtractResult>& results,
                              const std::vector<std::vector<PrintedFigure>>& groups);

}  // namespace oz::extract
