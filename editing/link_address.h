#pragma once

#include <string>

namespace oz {

// Surrounding white space removed; "name@host" without "://" gets "mailto:", any other
// address without "://" or "mailto:" gets "https://".
std::string clean_link_address(const std::string& typed);

}  // namespace oz
