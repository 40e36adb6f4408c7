// The pages a translation job covers, from what the page sends.
#pragma once

#include <vector>

#include "base/record.h"

namespace oz::translate {

inline constexpr const char* CHOOSE_PAGE = "Choose a page to translate.";

// Every whole number of the list that lies within the document, once each, ascending; other
// values are dropped. Throws UserError when none is left.
std::vector<int> job_pages(const Record& given, int page_count);

}  // namespace oz::translate
