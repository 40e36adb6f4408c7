/*
 * Turns a result into a record, adding model, parts, document_type and missed only when they are
 * set.
 */
#include "extract/extract_result.h"

namespace oz::extract {

Record ExtractResult::to_record() const {
  Record out = {{"template", template_}, {"fields", fields}, {"rows", rows},
                {"doubts", doubts},      {"checks", checks}, {"provider", provider}};
  if (model) out["model"] = *model;
  if (parts) out["parts"] = *parts;
  if (document_type) out["document_type"] = *document_type;
  if (missed) out["missed"] = *missed;
  return out;
}

}  // namespace oz::extract
