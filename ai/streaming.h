// The two streaming clients: OpenAI-compatible chat completions and Anthropic's Messages API.
// Both pass the answer's text on piece by piece, stop when the caller cancels, and turn every
// refusal into one sentence.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ai/http_client.h"
#include "ai/rules.h"
#include "ai/stream_types.h"
#include "base/record.h"

namespace oz::ai {

using OnText = std::function<void(const std::string&)>;
using CancelTest = std::function<bool()>;

struct OpenAiRequest {
  std::string base;
  std::optional<std::string> key;
  std::string model;
  std::string system;
  Record messages = Record::array();  // [{role, content}]
  OnText on_text;
  CancelTest cancelled;
  std::string provider;
  double timeout = 120;
  std::vector<Picture> images;
  bool think = false;
  Record response_format;  // null: none
  std::optional<int> max_tokens;
  Headers headers;
};

struct ClaudeRequest {
  std::string key;  // or the relay code
  std::string model;
  std::string base;  // empty: Anthropic's own address
  std::string system;
  std::string document;
  Record messages = Record::array();
  OnText on_text;
  CancelTest cancelled;
  double timeout = 120;
  bool relay = false;
  std::vector<Picture> images;
  bool think = false;
  Record output_format;  // null: none
  std::optional<int> max_tokens;
  std::optional<std::string> effort;
  Headers headers;
};

StreamResult stream_openai(const OpenAiRequest& request);
StreamResult stream_claude(const ClaudeRequest& request);

// The sorted model ids a service offers.
std::vector<std::string> list_models(const std::string& kind, const std::string& base,
                                     const std::optional<std::string>& key, const std::string& provider);

// The waits before the Anthropic client's retries (connection failures, 408 and 5xx, before any
// text reached the caller): 0.5 s then 1 s. Tests shorten them.
void set_claude_retry_waits(std::vector<double> seconds);
std::vector<double> claude_retry_waits();

// The request bodies as sent, for tests and benchmarks.
Record openai_body(const OpenAiRequest& request);
Record claude_body(const ClaudeRequest& request);

}  // namespace oz::ai
