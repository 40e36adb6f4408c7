// The small rules every AI feature shares: where a model goes, how many requests at once,
// who sees pictures or may think, pictures in a request, and the sentences for failures.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ai/presets.h"
#include "base/record.h"

namespace oz::ai {

extern const std::set<std::string> CLAUDE_FALLBACK_MODELS;
extern const std::set<std::string> CLAUDE_NO_EFFORT;
extern const std::vector<std::string> TEXT_ONLY_MODELS;

// A page picture: page index from 0, base64 JPEG.
using Picture = std::pair<int, std::string>;

// The host of an http(s) address, lower-cased; empty when there is none.
std::string host_of(const std::string& url);
bool is_openrouter(const std::string& url);

std::string short_name(const std::string& provider, const std::string& address);

struct Route {
  std::string kind;  // "anthropic" or "openai"
  std::string address;
};
Route route(const Preset& preset, const std::string& base, const std::string& model);

int at_once(const std::string& provider, const std::string& base, int n);
bool can_see_pictures(const Preset& preset, const std::string& provider, const std::string& model);
bool can_think(const Preset& preset, const std::string& provider, const std::string& model,
               const std::optional<Record>& relay_config);
// The request's reasoning field, or null for none.
Record thinking_param(const std::string& provider, bool think);
Record picture_blocks(const std::vector<Picture>& images, const std::string& style);

// The error's message from a body ({"error": {"message": s}} or {"error": s}), read as JSON;
// none when the body has none.
std::optional<std::string> error_message(const Record& body);
std::optional<std::string> error_message(const std::string& body);

std::string friendly_http(int status, const std::string& body, const std::string& provider,
                          const std::string& address);
std::string empty_answer_message(const std::optional<std::string>& stop, const std::string& name, bool relay,
                                 bool read_locally);

// "Anthropic is having..." from "anthropic is having...".
std::string capitalised(std::string text);
// Address without trailing "/".
std::string without_trailing_slash(std::string address);

}  // namespace oz::ai
