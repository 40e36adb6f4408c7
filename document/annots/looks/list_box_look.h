// A list box's look as viewers draw it: its rows from the top one it shows, the chosen rows
// highlighted, every row whole as long as the box has room for it.
#pragma once

#include "document/mupdf/mu_handles.h"

namespace oz {

void write_list_look(pdf_annot* widget);

}  // namespace oz
