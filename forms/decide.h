// Quick decisions: one request asking the decisions service a set of questions. It reads the
// AI settings itself, so the saved key only ever goes to the address the settings name.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/record.h"

namespace oz::forms {

// The answers by question id (an empty object when the service gave none). Throws UserError
// with a sentence for a missing key, an HTTP refusal or no connection.
Record decide(const Record& questions, const Record& state);

// How long a silent service is waited for (30 seconds); tests shorten it.
void set_decide_wait(double seconds);

// A box the label rules could not place, as the AI is asked about it.
struct AskedBox {
  int xref = 0;
  std::string label, near;
};

// The AI's match for each asked box (xref to detail key), or none when the AI is off.
std::optional<std::map<int, std::string>> ai_match_labels(const std::vector<AskedBox>& boxes);

}  // namespace oz::forms
