// The one page the phone server serves: the phone's camera and photo picker, sending each
// photo to the scan tray.
#pragma once

#include <string>

namespace oz {

struct PhonePage {
  std::string html;
  std::string csp;  // allows only this page's own style and script, and uploads to its own server
};

// Made once, in this system's wording, for the product's name.
const PhonePage& phone_page();

}  // namespace oz
