// How memory freed by whole documents goes back to the system.
#pragma once

namespace oz {

// The allocator for a process that holds whole documents: blocks of a megabyte and more
// (serialised documents, their buffers, page pictures) are mapped on their own and unmapped
// when freed, and threads share two arenas, so that what one worker thread freed serves the
// next one instead of staying with it. The arena limit only binds arenas not made yet: the
// program calls this first thing; the first MuPDF context calls it too.
void tune_allocator();

// Hands the free pages of every allocator arena back to the system: for after a whole
// document (its many small objects) was dropped.
void give_back_freed_memory();

}  // namespace oz
