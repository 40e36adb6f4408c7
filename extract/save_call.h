// Saving what the table screen shows as CSV, JSON or an Excel workbook.
#pragma once

#include "base/args.h"
#include "base/record.h"

namespace oz {
class Bridge;
}

namespace oz::extract {

// extract_save (format, sheets, path or none): {saved, status}, {cancelled} or {error}.
Record extract_save(Bridge& bridge, const Args& args);

}  // namespace oz::extract
