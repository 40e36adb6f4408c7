// The AI service and model a Pull out data job goes to, with the settings it was resolved from.
#pragma once

#include "ai/ai_settings.h"
#include "base/record.h"

namespace oz::extract {

struct JobTarget {
  Record cfg;  // the AI settings, for the caller to change and save
  ai::AiTarget target;
};

// Through the relay its extract model, else its scan model for picture pages, else its answer
// model. Throws the target's UserErrors (no key or model, relay paused or unreachable).
JobTarget extract_target(bool has_picture_pages, bool force = false);

// Whether the job's model sees the picture pages, settled once at the start.
bool sees_pictures(const ai::AiTarget& target, bool has_picture_pages);

}  // namespace oz::extract
