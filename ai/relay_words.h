// The relay's fixed sentences, with the AI service name of the branding file.
#pragma once

#include <string>

#include "base/text.h"
#include "shell/startup/brand.h"

namespace oz::ai {

inline std::string not_accepted() {
  return brand().ai_name + " didn't accept your invitation. Ask for a new one and paste it in Settings \u2192 AI "
                           "assistant.";
}
inline std::string cant_reach_relay() {
  return "Can't reach " + brand().ai_name + " - check the internet connection and try again.";
}
inline std::string not_a_relay() {
  return "That address isn't " + with_article(brand().ai_name) + " service - ask for a new invitation.";
}

}  // namespace oz::ai
