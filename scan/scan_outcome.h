// The sentence a words-in-a-scan job ends with.
#pragma once

#include <string>

namespace oz::scanwords {

// written: pages that got words; read: pages that gave lines; failed: pages whose reading failed.
std::string outcome_sentence(int written, int read, int total, bool stopped, int failed);

}  // namespace oz::scanwords
