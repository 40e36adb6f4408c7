// The picture list: a device records each picture the page's content draws; the drawn
// pictures are matched to image objects by identity in MuPDF's store, else by their bytes.
#include "editing/pictures/picture_list.h"

#include <cmath>
#include <cstring>
#include <set>

#include "base/errors.h"
#include "base/log.h"
#include "document/model/pdf_model.h"
#include "document/mupdf/mu_handles.h"
#include "editing/edit_coords.h"

namespace oz {

namespace {

constexpr const char* GONE = "That picture is no longer on the page.";

// One drawing of an image. The matrix takes the unit square to the page as shown, so the same
// image drawn twice gives two entries.
struct Drawn {
  fz_image* image;  // kept by the recorder
  fz_matrix ctm;
};

}  // namespace

// The C++ side of the recording, owned by PictureRecorder. The MuPDF device only points to it, so
// it can still be read and cleaned up independently of the device.
struct PictureRecorder::Recorded {
  std::vector<Drawn> drawn;
  bool out_of_memory = false;
};

namespace {

// super has to stay the first member: MuPDF passes the device around as fz_device*, and
// record_image casts that pointer back to Recorder*.
struct Recorder {
  fz_device super;
  PictureRecorder::Recorded* into;
};

// MuPDF's C code calls this, and a C++ exception must not travel through its frames. Running out
// of memory is therefore just noted here, and images throws it later.
void record_image(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, float, fz_color_params) {
  PictureRecorder::Recorded* into = reinterpret_cast<Recorder*>(dev)->into;
  try {
    // The entry is stored before the reference is taken. If push_back throws, no reference is left
    // without an owner to drop it.
    into->drawn.push_back({image, ctm});
    fz_keep_image(ctx, image);
  } catch (const std::bad_alloc&) {
    into->out_of_memory = true;
  }
}

void run_contents(pdf_page* page, fz_device* dev) {
  mu_try([&](fz_context* ctx) noexcept {
    // The identity matrix leaves the page's own transform, rotation included, in place, so the
    // recorded matrices are for the page as shown.
    pdf_run_page_contents(ctx, page, dev, fz_identity, nullptr);
    fz_close_device(ctx, dev);
  });
}

// Compares the compressed data, so nothing is decoded. An image without a compressed buffer
// matches nothing here and can be found by identity alone.
bool same_bytes(fz_image* a, fz_image* b) {
  if (a->w != b->w || a->h != b->h) return false;
  fz_compressed_buffer* ca = mu_call([&](fz_context* ctx) noexcept { return fz_compressed_image_buffer(ctx, a); });
  fz_compressed_buffer* cb = mu_call([&](fz_context* ctx) noexcept { return fz_compressed_image_buffer(ctx, b); });
  if (!ca || !cb || !ca->buffer || !cb->buffer || ca->params.type != cb->params.type) return false;
  return ca->buffer->len == cb->buffer->len && std::memcmp(ca->buffer->data, cb->buffer->data, ca->buffer->len) == 0;
}

struct Candidate {
  int xref;
  ImagePtr image;
};

std::vector<Candidate> candidates(pdf_document* doc, const std::vector<PictureRef>& refs) {
  std::vector<Candidate> out;
  std::set<int> seen;
  for (const PictureRef& ref : refs) {
    // The same object can be listed under several names or in several forms; loading it once is
    // enough.
    if (!seen.insert(ref.xref).second) continue;
    fz_image* image = nullptr;
    try {
      image = mu_call([&](fz_context* ctx) noexcept {
        fz_image* loaded = nullptr;
        fz_var(loaded);
        pdf_obj* obj = pdf_new_indirect(ctx, doc, ref.xref, 0);
        fz_try(ctx) loaded = pdf_load_image(ctx, doc, obj);
        fz_always(ctx) pdf_drop_obj(ctx, obj);
        fz_catch(ctx) fz_rethrow(ctx);
        return loaded;
      });
    } catch (const MuError&) {
      continue;  // an unreadable image object can't be what the page drew
    }
    // The loaded reference passes to the candidate, which keeps the image alive. That matters for
    // the pointer comparison in xref_of.
    out.push_back({ref.xref, ImagePtr(image)});
  }
  return out;
}

int xref_of(fz_image* drawn, const std::vector<Candidate>& known) {
  // Identity is tried on the whole list before bytes are compared. Otherwise, with two objects
  // holding the same data, an earlier copy could be taken for the one really drawn. A result of 0
  // means no object matched, as for an inline image.
  for (const Candidate& c : known)
    if (c.image.get() == drawn) return c.xref;
  for (const Candidate& c : known)
    if (same_bytes(drawn, c.image.get())) return c.xref;
  return 0;
}

// Collects image names from a resource dictionary and goes down into its forms. holder is 0 for
// the page's own resources, else the object number of the form that lists the image.
void refs_in(pdf_document* doc, pdf_obj* resources, int holder, std::set<int>& forms, std::vector<PictureRef>& out) {
  pdf_obj* xobjects = mu_call([&](fz_context* ctx) noexcept { return pdf_dict_get(ctx, resources, PDF_NAME(XObject)); });
  // A missing XObject dictionary has length 0 in MuPDF, so the loop simply doesn't run.
  int n = mu_call([&](fz_context* ctx) noexcept { return pdf_dict_len(ctx, xobjects); });
  for (int j = 0; j < n; ++j) {
    pdf_obj *key = nullptr, *value = nullptr;
    bool image = false, form = false;
    int num = 0;
    mu_try([&](fz_context* ctx) noexcept {
      key = pdf_dict_get_key(ctx, xobjects, j);
      value = pdf_dict_get_val(ctx, xobjects, j);
      pdf_obj* subtype = pdf_dict_get(ctx, value, PDF_NAME(Subtype));
      image = pdf_name_eq(ctx, subtype, PDF_NAME(Image));
      form = pdf_name_eq(ctx, subtype, PDF_NAME(Form));
      num = pdf_to_num(ctx, value);
    });
    // A value written directly in the dictionary has no object number to refer to it by.
    if (num <= 0) continue;
    if (image) {
      out.push_back({mu_call([&](fz_context* ctx) noexcept { return pdf_to_name(ctx, key); }), num, holder});
    } else if (form && forms.insert(num).second) {
      // The form's number went into forms before this descent, so a form that lists itself,
      // directly or through another, doesn't recurse without end. A form shared by several holders
      // is visited once, under the first.
      pdf_obj* inner = mu_call([&](fz_context* ctx) noexcept { return pdf_dict_get(ctx, value, PDF_NAME(Resources)); });
      refs_in(doc, inner, num, forms, out);
    }
  }
}

// Negative sides count as 0; otherwise two of them would multiply to a positive area.
double area(const Rect& r) { return std::max(0.0, r.width()) * std::max(0.0, r.height()); }

}  // namespace

std::vector<PictureRef> picture_refs(pdf_document* doc, pdf_obj* page_obj) {
  std::vector<PictureRef> out;
  std::set<int> forms;
  // A page may take its Resources from a parent node of the page tree, so a plain lookup on the
  // page would miss them.
  pdf_obj* resources = mu_call([&](fz_context* ctx) noexcept { return pdf_dict_get_inheritable(ctx, page_obj, PDF_NAME(Resources)); });
  refs_in(doc, resources, 0, forms, out);
  return out;
}

PictureRecorder::PictureRecorder() : rec_(new Recorded) {
  device_ = mu_call([&](fz_context* ctx) noexcept {
    Recorder* r = fz_new_derived_device(ctx, Recorder);
    r->into = rec_.get();
    // Only ordinary image drawing is recorded. Stencil masks, which are painted in the current
    // colour, reach a MuPDF device through another callback and don't appear in the list.
    r->super.fill_image = record_image;
    return &r->super;
  });
}

PictureRecorder::~PictureRecorder() {
  // The device goes first because it points into rec_. After that, one drop per entry matches the
  // one keep in record_image.
  fz_drop_device(mu_ctx(), device_);
  for (Drawn& d : rec_->drawn) fz_drop_image(mu_ctx(), d.image);
}

std::vector<PageImage> PictureRecorder::images(PdfModel& model, pdf_page* page) const {
  // Reports what record_image couldn't throw, so that a cut-off recording isn't taken for the full
  // list.
  if (rec_->out_of_memory) throw std::bad_alloc();
  std::vector<PageImage> out;
  std::vector<Candidate> known = candidates(model.doc(), picture_refs(model.doc(), page->obj));
  // The bounds are in the same space as the recorded matrices, which holds only if the page was
  // run with the identity matrix.
  fz_rect bounds = mu_call([&](fz_context* ctx) noexcept { return pdf_bound_page(ctx, page); });
  Rect page_box{bounds.x0, bounds.y0, bounds.x1, bounds.y1};
  // k is the position in drawing order and also counts pictures that won't be listed; find_picture
  // uses it as an index into this same list.
  for (size_t k = 0; k < rec_->drawn.size(); ++k) {
    const Drawn& d = rec_->drawn[k];
    // The unit square under the matrix is the picture's outline, cut here to the page. A picture
    // wholly outside ends up with an empty box: it isn't listed but keeps its k.
    fz_rect box = fz_intersect_rect(fz_transform_rect(fz_unit_rect, d.ctm), bounds);
    PageImage entry;
    entry.k = int(k);
    entry.xref = xref_of(d.image, known);
    entry.ctm = d.ctm;
    entry.shown = fz_is_empty_rect(box) ? Rect{} : Rect{box.x0, box.y0, box.x1, box.y1};
    entry.w = d.image->w;
    entry.h = d.image->h;
    entry.listed = !fz_is_empty_rect(box) && entry.shown.width() >= TINY_PT && entry.shown.height() >= TINY_PT;
    // Compares the visible part, after clipping, with the page's area, so a picture reaching past
    // the edges isn't counted for more than it covers.
    entry.page_sized = area(entry.shown) >= PAGE_SIZED * area(page_box);
    out.push_back(entry);
  }
  return out;
}

std::vector<PageImage> page_images(PdfModel& model, int i) {
  PagePtr page = model.page(i);
  PictureRecorder recorder;
  try {
    run_contents(page.get(), recorder.device());
  } catch (const MuError& e) {
    log().warning("image info, page " + std::to_string(i) + ": " + e.what());
    // A page whose contents can't be run counts as having no pictures. What was recorded up to the
    // error is dropped with the recorder.
    return {};
  }
  return recorder.images(model, page.get());
}

Record pictures_record(const PdfModel& model, int i, const std::vector<PageImage>& images) {
  PageFrame frame = model.frame(i);
  Record list = Record::array();
  for (const PageImage& p : images) {
    // Skipped pictures leave gaps in k, such as 0, 2, 5, so k must not be replaced by the position
    // in this record.
    if (!p.listed) continue;
    list.push_back(Record{{"k", p.k},
                          {"xref", p.xref},
                          {"rect", display_rect(model, i, frame.rect_to_page(p.shown))},
                          {"w", p.w},
                          {"h", p.h},
                          {"page_sized", p.page_sized}});
  }
  return list;
}

// Finds the picture a caller saw earlier by running the page again, so the page may have changed
// in between. The index alone could then point to another picture, which is why the object number
// and, failing that, the box are compared as well.
PageImage find_picture(PdfModel& model, int i, const Record& k, const Record& xref, const Record& rect) {
  if (!k.is_number_integer()) throw UserError(GONE);
  std::vector<PageImage> images = page_images(model, i);
  int64_t index = k.get<int64_t>();
  if (index < 0 || index >= int64_t(images.size())) throw UserError(GONE);
  const PageImage& entry = images[size_t(index)];
  // A null xref means the caller sent none, and the check is left out.
  if (!xref.is_null() && (!xref.is_number_integer() || xref.get<int64_t>() != entry.xref)) throw UserError(GONE);
  // Pictures with xref 0 can't be told apart by number, so their place on the page has to agree.
  if (entry.xref == 0 && rect.is_array() && rect.size() >= 4) {
    Rect sent = rect_of(rect);
    Record here = display_rect(model, i, model.frame(i).rect_to_page(entry.shown));
    // Sums the differences of the four edges in display points, which leaves room for rounding:
    // 0.2 off on every edge makes 0.8 and passes, 0.3 makes 1.2 and doesn't.
    double off = std::fabs(sent.x0 - here[0].get<double>()) + std::fabs(sent.y0 - here[1].get<double>()) +
                 std::fabs(sent.x1 - here[2].get<double>()) + std::fabs(sent.y1 - here[3].get<double>());
    if (off > 1) throw UserError(GONE);
  }
  return entry;
}

}  // namespace oz
