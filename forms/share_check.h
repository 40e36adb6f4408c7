// The check before e-mailing a file, and a copy of it with the numbers it found taken out.
#pragma once

#include "base/args.h"
#include "base/record.h"

namespace oz {
class Bridge;
}

namespace oz::forms {

Record share_check(Bridge& bridge, const Args& args);
Record share_redacted_copy(Bridge& bridge, const Args& args);

}  // namespace oz::forms
