// Filling the form on screen with my details: the plan the page shows, and the fill.
#pragma once

#include "base/args.h"
#include "base/record.h"

namespace oz {
class Bridge;
}

namespace oz::forms {

Record fill_plan(Bridge& bridge, const Args& args);
Record fill_apply(Bridge& bridge, const Args& args);

// Personal details found on every page, and the ticked ones removed for good.
Record pii_scan(Bridge& bridge, const Args& args);
Record pii_redact(Bridge& bridge, const Args& args);

}  // namespace oz::forms
