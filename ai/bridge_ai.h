// The AI services part of the bridge ("AiMixin"): settings, saved keys, the relay and the
// streaming clients that every AI feature shares.
#pragma once

#include "ai/ai_settings.h"
#include "ai/presets.h"
#include "ai/prompts.h"
#include "ai/relay.h"
#include "ai/rules.h"
#include "ai/secrets.h"
#include "ai/streaming.h"

namespace oz {

class Bridge;

// Adds the AI settings and relay page calls.
void add_ai_part(Bridge& bridge);

}  // namespace oz
