// Kept changes: the whole document with its unsaved changes is kept in the data folder a
// few seconds after a change and at once on switching, opening, closing and quitting, and is
// offered back when the same file is opened again. Never for password-protected documents.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace oz {

class Bridge;

struct KeptOptions {
  std::chrono::milliseconds keep_after{6000};  // quiet time before changes are kept
};

// Fills the bridge's kept hooks and adds kept_restore and kept_discard.
void add_kept_part(Bridge& bridge, KeptOptions options = {});

// When changes were kept, as the offer shows it: "today 09:12", "yesterday 21:30",
// "4 Nov 21:30" (local time; `now` defaults to the current time).
std::string when_label(double time, std::optional<double> now = std::nullopt);

}  // namespace oz
