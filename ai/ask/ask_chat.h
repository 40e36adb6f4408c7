// A document's Ask conversation: the messages already told to the AI and the turns the panel
// shows, kept in the tab and, when the document has a memory key, in its memory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/record.h"

namespace oz {
struct Tab;
}

namespace oz::ai {

// The conversation as a job sees it when it starts.
struct ChatView {
  Record messages = Record::array();
  Record identity;       // the document identity it belongs to
  uint64_t generation = 0;  // bumped by every reset and reload
};

// Loads the turns from the memory when the tab's identity changed; a copy of the messages.
ChatView conversation(Tab& tab);

// Adds a finished turn: to the tab while its conversation is still `view`'s, else to the
// turns kept in the memory. A redo replaces the last exchange when it is still its own.
void add_turn(Tab& tab, const ChatView& view, const Record& turn, bool redo);

// The turns without their prompts, and whether they are kept with the document.
Record history(Tab& tab);

// Empties the conversation and forgets the kept one.
void reset_chat(Tab& tab);

}  // namespace oz::ai
