// Stands in until the table finder itself lands: no page has tables yet.
#include "document/table_finder.h"

namespace oz {

std::vector<FoundTable> find_tables(pdf_page*) { return {}; }

}  // namespace oz
