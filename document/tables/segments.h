// The straight horizontal and vertical lines a page draws, in unrotated page space.
#pragma once

#include <cstddef>
#include <vector>

#include "document/mupdf/mu_handles.h"

namespace oz::tables {

// A horizontal segment runs from `from` to `to` along x at height `at`; a vertical one runs
// along y at x = `at`.
struct Segment {
  double at = 0, from = 0, to = 0;
};

struct PageSegments {
  std::vector<Segment> horizontal, vertical;
};

// More segments than this and a page is a drawing, not a table: reading stops.
inline constexpr size_t kMaxSegments = 20000;

// Strokes, thin filled rectangles and the edges of filled rectangles, through the current
// transform; clip paths, text and invisible paint (no alpha, white fills) are left out.
// Throws TableFinderError past kMaxSegments, MuError when MuPDF fails.
PageSegments collect_segments(pdf_page* page);

// What a segment device gathers while it runs beside other devices: it never stops the run,
// it only stops gathering. Past kMaxSegments or out of memory, `checked` throws what
// collect_segments would.
struct SegmentsRead {
  PageSegments segments;
  size_t count = 0;
  bool too_many = false;
  bool out_of_memory = false;

  const PageSegments& checked() const;
};

// A device that fills `out`, which must outlive it. Call inside fz_try: throws MuPDF errors.
fz_device* new_segment_device(fz_context* ctx, SegmentsRead* out);

}  // namespace oz::tables
