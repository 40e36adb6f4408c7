// The start-up check of the built-in templates of Pull out data in prompts.json.
#pragma once

#include "base/record.h"

namespace oz::ai {

// Throws PromptsError when a built-in template lacks what the page, the requests or the
// arithmetic checks read, or when the word for one row of the person's own list is blank.
void check_extract_templates(const Record& extract);

}  // namespace oz::ai
