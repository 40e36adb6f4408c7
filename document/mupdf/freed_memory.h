// How memory freed by whole documents goes back to the system.
#pragma once

namespace oz {

// Blocks of a megabyte and more (whole serialised documents, their buffers, page pictures)
// are mapped on their own and unmapped when freed. Called once, with the first MuPDF context.
void map_big_blocks();

// Hands the free pages of every allocator arena back to the system: for after a whole
// document (its many small objects) was dropped.
void give_back_freed_memory();

}  // namespace oz
