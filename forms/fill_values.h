// The text a form box gets for one of my details.
#pragma once

#include <functional>
#include <string>

#include "base/record.h"

namespace oz::forms {

// The date as the box wants it: digits only for a short box, else by the label and locale.
// A text that is not an ISO date comes back unchanged.
std::string format_date(const std::string& iso, const std::string& label, int maxlen);

// The value of a detail key (derived ones too) for a box, cut to its maximum length.
std::string value_for(const std::string& key, const Record& details, const std::string& label, int maxlen);

// The value cut to a box's maximum length; a number loses its spaces and separators first and
// is left out (empty) when even then it doesn't fit.
std::string fit_to(const std::string& key, const std::string& value, int maxlen);

// Whether dates are written month first here (the locale's name and LANG).
bool us_dates();

// Today's date as YYYY-MM-DD; replaceable for tests (an empty function restores the clock).
std::string today_iso();
void set_today(std::function<std::string()> today);

}  // namespace oz::forms
