// What translating pages roughly costs, from their characters and picture pages.
#pragma once

#include <set>
#include <vector>

#include "base/record.h"

namespace oz::translate {

// {pages, chars, pictures, read_here} and, when prices carry "in", gbp. Prices are US dollars
// per million tokens ("in", "out"); rate turns dollars into pounds.
Record estimate(const std::vector<int>& chars_per_page, const std::vector<int>& pages, const std::set<int>& pictures,
                bool see_pictures, const Record& prices, double rate);

}  // namespace oz::translate
