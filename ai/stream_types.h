// What the streaming clients return, and the failures a caller can recover from.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "base/errors.h"
#include "shell/bridge/http_client.h"

namespace oz::ai {

struct StreamResult {
  std::optional<std::string> stop;  // the finish or stop reason as sent, none without one
  std::optional<int64_t> out_tokens;
  std::optional<int64_t> thinking_tokens;  // OpenAI-compatible only
  int64_t thought_chars = 0;               // OpenAI-compatible only: visible reasoning, counted
  int64_t cached = 0;                      // Anthropic only: input tokens read from the prompt cache
};

// A stream that ended without its end marker: whatever text came may be only part of the answer.
inline constexpr const char* ANSWER_STOPPED = "The answer stopped arriving - the connection may have dropped. Try again.";

// Too many requests for now: long jobs wait and try again.
struct Busy : UserError {
  using UserError::UserError;
};
// The relay now answers with another model: fetch its configuration afresh and send again.
struct RelayModelChanged : UserError {
  using UserError::UserError;
};
// The service refused page pictures: read the pages on this computer instead.
struct PicturesRefused : UserError {
  using UserError::UserError;
};
// The service refused the fixed answer shape: put the shape into the prompt instead.
struct FormatRefused : UserError {
  using UserError::UserError;
};
using oz::Cancelled;

}  // namespace oz::ai
