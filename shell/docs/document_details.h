// The details table of the open document, and the wording of its sizes and dates.
#pragma once

#include <cstdint>
#include <string>

#include "base/record.h"

namespace oz {

class Bridge;

// "A4 (210 × 297 mm)", "Letter landscape (11 × 8.5 in)", or "176 × 176 mm" for other sizes.
std::string paper_name(double width, double height);

// "5 Nov 2023, 14:30" (the time only when the date has an hour), "1 Jan 2023"; "" when unreadable.
std::string pdf_date(const std::string& text);

// "1023 bytes", "1.5 KB", "2 MB".
std::string file_size(uint64_t bytes);

// The current tab's rows {label, value}; call with the bridge lock held.
Record document_details(Bridge& bridge);

}  // namespace oz
