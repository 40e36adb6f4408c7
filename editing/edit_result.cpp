/*
 * Checks page indexes and item numbers sent by the page, and builds the answer to an edit. Edits
 * go through page_ok first and end in edit_result, which lets the held page go.
 */
#include "editing/edit_result.h"

#include <cmath>

#include "document/annots/edits/annot_find.h"
#include "shell/bridge/bridge.h"
#include "shell/docs/document_info.h"
#include "base/errors.h"

namespace oz {

namespace {

// Accepts 3 and 3.0, refuses 3.5. The limit of 1e15 keeps the value exact as a double and within
// int64_t.
int64_t whole(const Record& value) {
  if (!value.is_number()) throw ArgError("a whole number was expected");
  double d = value.get<double>();
  if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 1e15) throw ArgError("a whole number was expected");
  return value.is_number_integer() ? value.get<int64_t>() : int64_t(d);
}

}  // namespace

PdfModel& page_ok(Bridge& bridge, const Record& index, int& page) {
  PdfModel& model = bridge.need_doc();
  int64_t i = whole(index);
  if (i < 0 || i >= model.page_count()) throw UserError("That page doesn't exist.");
  page = int(i);
  return model;
}

int item_xref(const Record& xref) {
  int64_t number = whole(xref);
  // Zero stands for "no such object", so annot_on_page reports the item as gone without searching.
  return number > 0 && number < INT32_MAX ? int(number) : 0;
}

pdf_annot* annot_on_page(PdfModel& model, int page, const Record& xref) {
  int number = item_xref(xref);
  pdf_annot* annot = number ? find_annot(model.hold_page(page), number) : nullptr;
  if (!annot) throw UserError("That item is no longer on the page.");
  return annot;
}

Record edit_result(Bridge& bridge, std::optional<int> page, const std::string& status, const Record& extra) {
  bridge.need_doc().release_held_page();
  Record answer = document_info(bridge);
  answer["status"] = status;
  answer["changed"] = page ? Record::array({*page}) : Record();
  // Added last, so an extra key replaces one of the same name.
  for (const auto& [key, value] : extra.items()) answer[key] = value;
  return answer;
}

}  // namespace oz
