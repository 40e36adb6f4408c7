// The sentence a words-in-a-scan job ends with.
#pragma once

#include <string>
#include <vector>

namespace oz::scanwords {

// written: pages that got words; read: pages that gave lines; failed: pages whose reading
// failed; unreadable: the pages (from 1) that read as nonsense, a part of failed.
std::string outcome_sentence(int written, int read, int total, bool stopped, int failed,
                             const std::vector<int>& unreadable = {});

// "page 3", "pages 3 and 5", "pages 1, 2 and 5".
std::string page_list(const std::vector<int>& pages);

}  // namespace oz::scanwords
