// The update calls of MoreMixin, and the closing hook that starts a waiting installer.
#pragma once

#include <memory>

#include "update/update_checks.h"

namespace oz {

class Bridge;

// The calls of one UpdateChecks (by default this run's); fills hooks.update_on_exit.
void add_update_part(Bridge& bridge, std::shared_ptr<update::UpdateChecks> checks = nullptr);

}  // namespace oz
