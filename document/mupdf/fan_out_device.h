// A MuPDF device that passes every call on to a few others, so one run of a page's contents
// feeds them all as if each had run the page alone.
#pragma once

#include <mupdf/fitz.h>

namespace oz {

inline constexpr int kMostFannedDevices = 4;

// Passes calls on to `devices` (null entries are skipped), which must outlive it; closing it
// closes them. A tile's contents run unless every device already holds the tile, and an error
// in one device ends the run for all. Call inside fz_try: throws MuPDF errors.
fz_device* new_fan_out_device(fz_context* ctx, fz_device* const* devices, int count);

}  // namespace oz
