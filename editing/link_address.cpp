/*
 * Trims the typed text and looks for a scheme before it looks for "@", so an address that has both
 * "://" and "@" is left as it is.
 */
#include "editing/link_address.h"

namespace oz {

std::string clean_link_address(const std::string& typed) {
  size_t b = typed.find_first_not_of(" \t\r\n\f\v"), e = typed.find_last_not_of(" \t\r\n\f\v");
  if (b == std::string::npos) return "";
  std::string uri = typed.substr(b, e - b + 1);
  bool scheme = uri.find("://") != std::string::npos, mailto = uri.rfind("mailto:", 0) == 0;
  if (scheme || mailto) return uri;
  return (uri.find('@') != std::string::npos ? "mailto:" : "https://") + uri;
}

}  // namespace oz
