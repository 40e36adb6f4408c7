// The page calls of page editing, registered by add_edit_part.
#pragma once

#include "base/args.h"
#include "base/record.h"

namespace oz {

class Bridge;

// These twelve share one signature, which lets add_edit_part register them from a single list; a
// function with other parameters wouldn't fit there.
Record page_layout(Bridge& bridge, const Args& args);
Record annotate(Bridge& bridge, const Args& args);
// Also called by comment_delete for items other than links, with the page index and xref.
Record annot_delete(Bridge& bridge, const Args& args);
Record annot_text(Bridge& bridge, const Args& args);
Record annot_move(Bridge& bridge, const Args& args);
Record annot_pickup(Bridge& bridge, const Args& args);
Record annot_place(Bridge& bridge, const Args& args);
Record set_field(Bridge& bridge, const Args& args);
Record text_info(Bridge& bridge, const Args& args);
Record fix_text(Bridge& bridge, const Args& args);
Record paragraph_fit(Bridge& bridge, const Args& args);
Record edit_paragraph(Bridge& bridge, const Args& args);

}  // namespace oz
