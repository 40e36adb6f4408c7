#include "document/mupdf/freed_memory.h"

#include <malloc.h>

namespace oz {

// glibc raises its mapping threshold to the size of the largest mapped block freed so far,
// after which such blocks come from the arena of the thread asking, and an arena's top is
// never given back: one whole document per worker thread stayed with the process. A fixed
// threshold turns that off. With an arena per thread, each page call's thread also kept the
// scraps of its own calls.
void tune_allocator() {
#ifdef __GLIBC__
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  // A fixed mapping threshold also fixes the trim threshold at 128 kB: every free that left
  // that much at an arena's top gave it back, and the next calls faulted it in again (most
  // of the time of writing many small PDFs). Twice the mapping threshold, as glibc's own
  // moving thresholds keep it.
  mallopt(M_TRIM_THRESHOLD, 2 << 20);
  mallopt(M_ARENA_MAX, 2);
#endif
}

void give_back_freed_memory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

}  // namespace oz
