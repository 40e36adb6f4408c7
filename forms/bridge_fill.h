// The forms part of the bridge ("FillMixin"): my details and filling forms from them. It holds
// no state of its own.
#pragma once

#include "forms/details.h"
#include "forms/fill_values.h"
#include "forms/label_rules.h"

namespace oz {

class Bridge;

void add_fill_part(Bridge& bridge);

}  // namespace oz
