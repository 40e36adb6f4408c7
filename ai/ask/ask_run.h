// The Ask job: pictures or pages read here, the request with its fallbacks in their order,
// the turn kept, and one log line at the end.
#pragma once

#include <memory>
#include <string>

#include "ai/ai_settings.h"
#include "ai/ask/ask_chat.h"
#include "ai/ask/ask_job.h"
#include "ai/ask/ask_plan.h"

namespace oz {
class Bridge;
}

namespace oz::ai {

struct AskContext {
  AskPlan plan;
  AiTarget target;
  bool think = false;
  bool redo = false;
  bool pictures_ok = false;
  Record history = Record::array();  // the messages sent before the prompt
  ChatView view;
  std::shared_ptr<AskJob> job;
};

// Runs on the job thread pinned to the asking tab; always ends with done true.
void run_ask_job(Bridge& bridge, AskContext ctx);

// Whether the pictures of `plan` can go to the target as they are.
bool pictures_can_be_sent(const AiTarget& target);

}  // namespace oz::ai
