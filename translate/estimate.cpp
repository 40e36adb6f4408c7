/*
 * Sorts the chosen pages into text and picture pages, adds up their size, and turns that into
 * tokens and pounds when an input price is known.
 */
#include "translate/estimate.h"

#include <cmath>

namespace oz::translate {

Record estimate(const std::vector<int>& chars_per_page, const std::vector<int>& pages, const std::set<int>& pictures,
                bool see_pictures, const Record& prices, double rate) {
  int counted = 0;
  long text = 0;
  int picture_count = 0;
  for (int page : pages) {
    bool picture = pictures.count(page) > 0;
    int chars = page >= 0 && page < static_cast<int>(chars_per_page.size()) ? chars_per_page[page] : 0;
    // A page number outside the list has 0 characters, so it is skipped unless it is a picture
    // page.
    if (chars < 1 && !picture) continue;
    ++counted;
    if (picture)
      ++picture_count;
    else
      text += chars;
  }
  Record out{{"pages", counted},
             {"chars", text},
             {"pictures", see_pictures ? picture_count : 0},
             {"read_here", see_pictures ? 0 : picture_count}};
  if (prices.is_object() && prices.contains("in") && prices["in"].is_number()) {
    // One text page of 3500 characters gives 1350 tokens in and about 1167 out; at prices 1 and 2
    // and rate 1 that is 0.003683, rounded to 0.0037.
    double tokens_in = text / 3.5 + 350.0 * counted + (see_pictures ? 1600.0 * picture_count : 0);
    double tokens_out = text / 3.0 + 700.0 * picture_count;
    double out_price = prices.contains("out") && prices["out"].is_number() ? prices["out"].get<double>() : 0;
    double gbp = (tokens_in * prices["in"].get<double>() + tokens_out * out_price) / 1e6 * rate;
    out["gbp"] = std::nearbyint(gbp * 10000) / 10000;  // halves to even
  }
  return out;
}

}  // namespace oz::translate
