// One streamed request of a translation job, to whichever client the model's route names.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ai/ai_settings.h"
#include "ai/docprep/page_choice.h"
#include "ai/streaming.h"

namespace oz::translate {

struct Sending {
  std::string system;
  std::string document;  // the document part; empty for none
  std::string message;
  std::vector<ai::Picture> images;
  int tokens = 0;
  double timeout = 180;
  ai::OnText on_text;
  ai::CancelTest cancelled;
};

// Sends to `model` through the target's route, with the relay's job header when it is used.
ai::StreamResult send_request(const ai::AiTarget& target, const std::string& model, const Sending& sending);

bool through_relay(const ai::AiTarget& target);

}  // namespace oz::translate
