// PDF bytes rewritten by qpdf with object streams and compressed streams: MuPDF's writer
// leaves every small object (outline entries, links, page dictionaries) on its own.
#pragma once

#include <string>

namespace oz {

std::string compact_pdf(const std::string& pdf);

}  // namespace oz
