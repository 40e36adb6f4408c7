/*
 * Collects cairo's PDF output in a string, then opens it in MuPDF to rewrite the clusters and the
 * Info before saving it. A page is either drawn straight into cairo or recorded as a display list
 * and replayed later through the same path. One device at most is open: starting a page of either
 * kind ends the one before. finish gives up the surface, so no page can be started after it.
 */
#include "document/layout/layout_pdf.h"

#include <cairo-pdf.h>

#include <stdexcept>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

#include "document/layout/cairo_device.h"
#include "document/layout/cluster_codes.h"
#include "document/mupdf/mu_pdf.h"

namespace oz::layout {

namespace {

// cairo keeps the string's address until the surface is finished, so the string must not move;
// LayoutPdf can't be copied.
cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// cairo 1.16's CFF subsetter loses a few hundred bytes per CID-keyed font (every CJK font)
// when the surface writes its subsets: not ours to free, so the leak checker looks away.
struct CairoSubsetLeakIgnored {
#ifdef __SANITIZE_ADDRESS__
  CairoSubsetLeakIgnored() { __lsan_disable(); }
  ~CairoSubsetLeakIgnored() { __lsan_enable(); }
#else
  CairoSubsetLeakIgnored() {}  // user-provided, so an unused guard draws no warning
#endif
};

// cairo's Producer and dates say nothing a copy needs and make each run's bytes differ.
void set_info(pdf_document* doc, const PdfInfo& given) {
  mu_try([&](fz_context* ctx) noexcept {
    // A new dictionary takes the place of cairo's, so whatever isn't put in below is gone, its
    // dates too.
    pdf_obj* info = pdf_dict_put_dict(ctx, pdf_trailer(ctx, doc), PDF_NAME(Info), 4);
    auto put = [&](pdf_obj* key, const std::string& value) {
      if (!value.empty()) pdf_dict_put_text_string(ctx, info, key, value.c_str());
    };
    put(PDF_NAME(Title), given.title);
    put(PDF_NAME(Subject), given.subject);
    put(PDF_NAME(Creator), given.creator);
    put(PDF_NAME(Producer), given.producer);
  });
}

}  // namespace

LayoutPdf::LayoutPdf(std::u32string letters) : faces_(std::move(letters)) {
  // The size here only opens the surface; begin_page sets each page's own.
  surface_ = cairo_pdf_surface_create_for_stream(append_bytes, &bytes_, 595, 842);
  cairo_pdf_surface_restrict_to_version(surface_, CAIRO_PDF_VERSION_1_5);
}

// Also cleans up when a page is still open or finish was never called. Destroying the surface may
// still write to bytes_, which outlives this body.
LayoutPdf::~LayoutPdf() {
  if (dev_) fz_drop_device(mu_ctx(), dev_);
  if (cr_) cairo_destroy(cr_);
  if (surface_) {
    CairoSubsetLeakIgnored ignored;
    cairo_surface_destroy(surface_);
  }
}

fz_device* LayoutPdf::begin_page(float w, float h) {
  end_page();
  // cairo takes a page's size only before anything is drawn on it.
  cairo_pdf_surface_set_size(surface_, w, h);
  cr_ = cairo_create(surface_);
  dev_ = mu_call([&](fz_context* ctx) noexcept { return new_cairo_device(ctx, cr_, faces_); });
  ++pages_;
  return dev_;
}

fz_device* LayoutPdf::record_page(float w, float h) {
  end_page();
  DisplayListPtr list(mu_call([&](fz_context* ctx) noexcept { return fz_new_display_list(ctx, fz_make_rect(0, 0, w, h)); }));
  dev_ = mu_call([&](fz_context* ctx) noexcept { return fz_new_list_device(ctx, list.get()); });
  recordings_.push_back({std::move(list), w, h});
  recording_ = true;
  return dev_;
}

// Throws for an index out of range. The list is moved out, so a second replay is refused and its
// memory goes on return; the device stays open for the caller to draw over the page.
fz_device* LayoutPdf::replay_page(int k) {
  Recording& recording = recordings_.at(size_t(k));
  if (!recording.list) throw std::logic_error("a recorded page is written once");
  DisplayListPtr list = std::move(recording.list);
  fz_device* dev = begin_page(recording.w, recording.h);
  mu_try([&](fz_context* ctx) noexcept { fz_run_display_list(ctx, list.get(), dev, fz_identity, fz_infinite_rect, nullptr); });
  return dev;
}

void LayoutPdf::end_page() {
  if (!dev_) return;
  fz_device* dev = dev_;
  // Cleared before the calls that can throw, so a later end_page or the destructor doesn't use the
  // device again.
  dev_ = nullptr;
  bool recorded = recording_;
  recording_ = false;
  mu_try([&](fz_context* ctx) noexcept {
    fz_close_device(ctx, dev);
    fz_drop_device(ctx, dev);
  });
  // A recording has no cairo context, and nothing to show until it is replayed.
  if (recorded) return;
  cairo_show_page(cr_);
  // Read before the context goes, and thrown only after cr_ is released and reset.
  cairo_status_t status = cairo_status(cr_);
  cairo_destroy(cr_);
  cr_ = nullptr;
  if (status != CAIRO_STATUS_SUCCESS) throw std::runtime_error(std::string("cairo: ") + cairo_status_to_string(status));
}

std::string LayoutPdf::finish(const std::string& title) { return finish(PdfInfo{title, "", "", ""}); }

std::string LayoutPdf::finish(const PdfInfo& info) {
  end_page();
  {
    CairoSubsetLeakIgnored ignored;
    // cairo writes the fonts and the file's end here, so bytes_ is a whole PDF only after this.
    cairo_surface_finish(surface_);
  }
  cairo_status_t status = cairo_surface_status(surface_);
  cairo_surface_destroy(surface_);
  surface_ = nullptr;
  if (status != CAIRO_STATUS_SUCCESS) throw std::runtime_error(std::string("cairo: ") + cairo_status_to_string(status));
  DocPtr doc = open_pdf_bytes(bytes_);
  bytes_.clear();
  spell_clusters(doc.get());
  set_info(doc.get(), info);
  return write_pdf_bytes(doc.get(), save_options("", ""));
}

}  // namespace oz::layout
