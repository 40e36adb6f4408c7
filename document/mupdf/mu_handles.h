// Owning handles for MuPDF objects: each drops its object with this thread's context.
#pragma once

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <memory>

#include "document/mupdf/mu_context.h"

namespace oz {

// The context is looked up when the object is dropped and is not kept in the handle. A null object
// is skipped before that lookup.
template <class T, void (*Drop)(fz_context*, T*)>
struct MuDrop {
  void operator()(T* object) const noexcept {
    if (object) Drop(mu_ctx(), object);
  }
};

// Move-only, as any unique_ptr: get() lends the object, and release() hands over the duty to drop
// it.
template <class T, void (*Drop)(fz_context*, T*)>
using MuPtr = std::unique_ptr<T, MuDrop<T, Drop>>;

// MuDrop needs a function taking pdf_page, while MuPDF drops pages through their fz_page base.
inline void drop_pdf_page(fz_context* ctx, pdf_page* page) { fz_drop_page(ctx, &page->super); }

using DocPtr = MuPtr<pdf_document, pdf_drop_document>;
using PagePtr = MuPtr<pdf_page, drop_pdf_page>;
using PixmapPtr = MuPtr<fz_pixmap, fz_drop_pixmap>;
using BufferPtr = MuPtr<fz_buffer, fz_drop_buffer>;
using OutputPtr = MuPtr<fz_output, fz_drop_output>;
using StreamPtr = MuPtr<fz_stream, fz_drop_stream>;
using ObjPtr = MuPtr<pdf_obj, pdf_drop_obj>;
using GraftMapPtr = MuPtr<pdf_graft_map, pdf_drop_graft_map>;
using FontPtr = MuPtr<fz_font, fz_drop_font>;
using ImagePtr = MuPtr<fz_image, fz_drop_image>;

}  // namespace oz
