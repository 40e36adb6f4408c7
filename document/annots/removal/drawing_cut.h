// Takes vector drawings out from under redaction areas. MuPDF's content filter has no path
// callback, so this is a processor of our own between the filter and the content writer.
#pragma once

#include <vector>

#include "document/mupdf/mu_handles.h"

namespace oz {

struct DrawingCutHooks {
  std::vector<fz_rect> areas;  // PDF user space of the page; none leaves drawings alone
  // A form drawn at `ctm` (its own matrix included): answers a filtered copy to draw in
  // its place (a new reference), or null to keep the form as it is.
  pdf_obj* (*form)(fz_context* ctx, void* opaque, pdf_obj* form, pdf_obj* resources, fz_matrix ctm) = nullptr;
  void* opaque = nullptr;
};

// A processor that passes everything to `out` except what the areas take:
// - fills become the path less the areas, strokes are split where they meet an area grown
//   by half the line width, and clip paths become the clip less the areas;
// - a path painted with a pattern and a shading that meet an area go whole, and the
//   patterns and shadings no longer painted leave `new_resources`;
// - forms go through the hook, and a copy it answers is drawn under a name of its own.
// `buffer` is what `out` writes to: spellings (ActualText, Alt, E) of marked spans that
// `spans_cut` names are taken out of it when the processor is finished.
pdf_processor* new_drawing_cut(fz_context* ctx, pdf_processor* out, fz_buffer* buffer, const DrawingCutHooks& hooks,
                               fz_matrix ctm, pdf_obj* resources, pdf_obj* new_resources);

// After the processors before it are closed: prunes the resources and the spellings. True
// when anything was cut, dropped or replaced.
bool finish_drawing_cut(fz_context* ctx, pdf_processor* cut);

// A processor for before MuPDF's filter: it notes which spelled marked spans lost letters,
// read from `letters_removed` as the filter counts them, for the drawing cut after it.
pdf_processor* new_span_watch(fz_context* ctx, pdf_processor* next, const int* letters_removed);
void watch_spans_for(pdf_processor* cut, pdf_processor* watch);

}  // namespace oz
