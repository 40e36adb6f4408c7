// The closing question about unsaved changes, and keeping those changes at close.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace oz {

class Bridge;

struct UnsavedDoc {
  std::string name;
  bool kept = false;  // its unsaved changes are kept when the window closes
};

// The question for these documents, ending in "<last words> anyway?"; none without any.
std::optional<std::string> closing_question(const std::vector<UnsavedDoc>& docs, const std::string& last_words);

// The open tabs whose document has unsaved changes, in opening order (takes the bridge lock).
std::vector<UnsavedDoc> unsaved_docs(Bridge& bridge);

// The closing question for the bridge's open tabs.
std::optional<std::string> unsaved_message(Bridge& bridge, const std::string& last_words);

// Keeps every open tab's unsaved changes now, each pinned to its tab.
void keep_all(Bridge& bridge);

// The window's closing event: asks "Unsaved changes" when there are any; on yes (or
// with nothing to ask) keeps the changes, starts a waiting update and answers true.
// Asks through the window's dialog, so it must run on a worker thread, never the GTK one.
bool confirm_close(Bridge& bridge);

}  // namespace oz
