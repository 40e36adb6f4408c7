// The Ask panel's page calls.
#pragma once

namespace oz {
class Bridge;
}

namespace oz::ai {

// ai_preview, ai_ask, ai_status, ai_cancel, ai_history and ai_reset_chat.
void add_ask_calls(Bridge& bridge);

}  // namespace oz::ai
