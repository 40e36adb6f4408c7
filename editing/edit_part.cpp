/*
 * Registers the page-editing calls with the bridge's call table. The twelve calls declared in
 * edit_calls.h are added here in one loop, and the other parts of editing then add their own
 * through a function each.
 */
#include "editing/edit_part.h"

#include "editing/comments/comment_calls.h"
#include "editing/edit_calls.h"
#include "editing/insert_files.h"
#include "editing/notes/notes_calls.h"
#include "editing/page_picture.h"
#include "editing/pictures/picture_calls.h"
#include "editing/places/sign_places.h"
#include "editing/stamps/stamp_calls.h"
#include "shell/bridge/bridge.h"

namespace oz {

void add_edit_part(Bridge& bridge) {
  CallTable& calls = bridge.calls();
  // The first entry spells out std::pair, which fixes the element type; with bare braces alone it
  // couldn't be deduced.
  for (auto [name, fn] : {std::pair{"page_layout", &page_layout}, {"annotate", &annotate},
                          {"annot_delete", &annot_delete}, {"annot_text", &annot_text},
                          {"annot_move", &annot_move}, {"annot_pickup", &annot_pickup},
                          {"annot_place", &annot_place}, {"set_field", &set_field},
                          {"text_info", &text_info},     {"fix_text", &fix_text},
                          {"paragraph_fit", &paragraph_fit}, {"edit_paragraph", &edit_paragraph}})
    calls.add({name, "EditMixin", Wrapper::safe, fn});
  add_stamp_calls(calls);
  add_notes_calls(calls);
  add_comment_calls(calls);
  add_page_picture_call(calls);
  add_insert_files_call(calls);
  add_picture_calls(calls);
  add_sign_places_call(calls);
}

}  // namespace oz
