// Pages from other files after a page: PDFs with all their pages (annotations and links
// along), pictures as one page each of the page's size, turned to suit the picture.
#pragma once

#include "base/args.h"
#include "base/record.h"

namespace oz {

class Bridge;
class CallTable;

// i, paths. Every file is checked and read before anything changes; a failure after the
// undo snapshot takes the step back out.
Record insert_from_files(Bridge& bridge, const Args& args);

void add_insert_files_call(CallTable& calls);

}  // namespace oz
