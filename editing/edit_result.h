// What every edit call shares: the page check, finding an item again, and the EditResult.
#pragma once

#include <optional>
#include <string>

#include "document/model/pdf_model.h"
#include "base/record.h"

namespace oz {

class Bridge;

// The tab's model when the index names one of its pages; the caller holds the bridge lock.
// "No document is open." / "That page doesn't exist."
PdfModel& page_ok(Bridge& bridge, const Record& index, int& page);

// An item's xref as the page sent it: a whole number; 0 when it can't name an object.
int item_xref(const Record& xref);

// The annotation of the page with that xref, the page held; "That item is no longer on the page."
pdf_annot* annot_on_page(PdfModel& model, int page, const Record& xref);

// DocumentInfo, then status, then changed ([page], or null), then the call's own keys.
// The held page is let go first.
Record edit_result(Bridge& bridge, std::optional<int> page, const std::string& status,
                   const Record& extra = Record::object());

}  // namespace oz
