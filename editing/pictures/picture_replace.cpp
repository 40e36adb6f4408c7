// Swapping a page's picture for a picture file: the resource name the page draws is pointed
// at a new image object, so the page's drawing stays as it is.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

#include "base/errors.h"
#include "base/path_args.h"
#include "document/mupdf/mu_handles.h"
#include "document/pictures/picture_png.h"
#include "editing/edit_result.h"
#include "editing/pictures/orientation.h"
#include "editing/pictures/picture_calls.h"
#include "editing/pictures/picture_image.h"
#include "editing/pictures/picture_list.h"
#include "editing/pictures/set_ref.h"
#include "shell/bridge/bridge.h"

namespace oz {

namespace {

// Pixels to the inch at the drawn size, and the ceiling for the stored picture: a box 144 points
// wide and 72 high allows at most 600 by 300 pixels.
constexpr double REPLACE_DPI = 300;
constexpr const char* INLINE = "This picture is drawn straight into the page, so it can't be swapped. Cover it with Text \u203a Picture instead.";

struct NewPicture {
  std::string bytes;
  bool jpeg = false;
  bool padded = false;  // the canvas is larger than the fitted picture
};

// Rounds to the nearest whole pixel but never below 1, so a hairline box, say 0.1 points high
// (0.42 pixels), still gives libvips a valid size.
int at_least_one(double v) { return std::max(1, int(std::lround(v))); }

// Fitted into the target box (never enlarged), padded to the box's shape, turned so the page's
// transform shows it upright, and encoded.
NewPicture prepared(const std::filesystem::path& path, double box_w, double box_h, Orientation turned) {
  int target_w = at_least_one(box_w / 72 * REPLACE_DPI), target_h = at_least_one(box_h / 72 * REPLACE_DPI);
  vips::VImage photo = open_picture_shrunk(path, std::max(target_w, target_h));
  try {
    // With both sides given, the picture is scaled to fit inside them and keeps its shape.
    // VIPS_SIZE_DOWN leaves a picture that is already smaller at its own pixels.
    photo = photo.thumbnail_image(target_w, vips::VImage::option()->set("height", target_h)->set("size", VIPS_SIZE_DOWN));
    int fit_w = photo.width(), fit_h = photo.height();
    double ratio = double(fit_w) / fit_h, box_ratio = box_w / box_h;
    int canvas_w = fit_w, canvas_h = fit_h;
    // Shapes within 2 percent of each other are left to stretch unseen. Otherwise one side of the
    // canvas grows to the box's shape: a 1200 by 900 photo for a 144 by 72 point box fits as 400
    // by 300, ratio 1.33 against 2, so canvas_w becomes 300 * 144 / 72 = 600 and the photo sits
    // 100 pixels in from the left.
    if (std::fabs(ratio / box_ratio - 1) > 0.02) {
      if (ratio > box_ratio) canvas_h = at_least_one(fit_w * box_h / box_w);
      else canvas_w = at_least_one(fit_h * box_w / box_h);
    }
    NewPicture out;
    out.padded = canvas_w != fit_w || canvas_h != fit_h;
    // JPEG has no transparency, so a picture with alpha, or one whose padding must let the page
    // show through, goes out as PNG.
    out.jpeg = !photo.has_alpha() && !out.padded;
    vips::VImage ready = as_rgb(photo, !out.jpeg);
    if (out.padded)
      ready = ready.embed((canvas_w - fit_w) / 2, (canvas_h - fit_h) / 2, canvas_w, canvas_h,
                          vips::VImage::option()->set("extend", VIPS_EXTEND_BACKGROUND)->set("background", std::vector<double>{0, 0, 0, 0}));
    // Turned after the padding, because the canvas was measured as the page is shown while the
    // stored pixels follow the image's own axes. copy_memory runs the lazy libvips pipeline once,
    // before the encoder reads it.
    ready = unorient(ready, turned).copy_memory();
    out.bytes = out.jpeg ? jpeg_of(ready, 90) : png_of(ready);
    return out;
  } catch (const vips::VError&) {
    throw UserError(PICTURE_UNREADABLE);
  }
}

// A name held by the page wins over one held by a form, since changing it can be kept to this
// page; between equals the first stays. The result points into refs and lives no longer than that
// list.
const PictureRef& chosen_ref(const std::vector<PictureRef>& refs, int xref) {
  const PictureRef* found = nullptr;
  for (const PictureRef& r : refs)
    if (r.xref == xref && (!found || (found->holder != 0 && r.holder == 0))) found = &r;
  if (!found) throw UserError(SWAP_REFUSED);
  return *found;
}

// A name held by the page is made private before the change, so just a form can carry the swap to
// other pages. It counts as shared when another page reaches the same form and name.
bool used_elsewhere(PdfModel& model, int i, const PictureRef& ref) {
  if (ref.holder == 0) return false;
  for (int p = 0; p < model.page_count(); ++p) {
    if (p == i) continue;
    pdf_obj* page = mu_call([&](fz_context* ctx) noexcept { return pdf_lookup_page_obj(ctx, model.doc(), p); });
    for (const PictureRef& r : picture_refs(model.doc(), page))
      if (r.holder == ref.holder && r.name == ref.name) return true;
  }
  return false;
}

int add_image(pdf_document* doc, const std::string& bytes) {
  return mu_call([&](fz_context* ctx) noexcept {
    fz_buffer* buffer = nullptr;
    fz_image* image = nullptr;
    pdf_obj* ref = nullptr;
    int num = 0;
    // fz_try is built on setjmp, so locals changed inside it and read after a failure must be
    // marked with fz_var or their values are undefined.
    fz_var(num);
    fz_var(buffer);
    fz_var(image);
    fz_var(ref);
    fz_try(ctx) {
      buffer = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
      image = fz_new_image_from_buffer(ctx, buffer);
      ref = pdf_add_image(ctx, doc, image);
      num = pdf_to_num(ctx, ref);
    }
    // Runs on success and on failure; dropping a null handle does nothing. The object number stays
    // valid afterwards because the document holds the object itself.
    fz_always(ctx) {
      pdf_drop_obj(ctx, ref);
      fz_drop_image(ctx, image);
      fz_drop_buffer(ctx, buffer);
    }
    fz_catch(ctx) fz_rethrow(ctx);
    return num;
  });
}

std::string message(int drawn, bool elsewhere, bool padded) {
  std::string text = drawn > 1 ? "Picture replaced - it was used " + std::to_string(drawn) + " times on this page, so all " +
                                     std::to_string(drawn) + " changed."
                               : "Picture replaced.";
  if (elsewhere) text += " It's part of a design used on other pages too, so it changed there as well.";
  if (padded) text += " It kept its own shape, so there's a little space beside it.";
  return text;
}

}  // namespace

// The arguments are page, k, path, xref and rect, the last two optional. Finding the entry,
// preparing the new picture and choosing the name all come before the snapshot, so a refusal there
// needs no roll back.
Record picture_replace(Bridge& bridge, const Args& args) {
  args.at_most(5);
  std::string path = path_arg(args, 2);
  auto held = bridge.lock();
  int i = 0;
  PdfModel& model = page_ok(bridge, args.at(0), i);
  PageImage entry = find_picture(model, i, args.at(1), args.has(3) ? args.at(3) : Record(), args.has(4) ? args.at(4) : Record());
  if (entry.xref == 0) throw UserError(INLINE);
  fz_matrix m = entry.ctm;
  // The sums give the width and height of the drawn unit square's bounding box, whichever way it
  // is turned: a = 0, b = 200, c = 100, d = 0 gives a box 100 wide and 200 high.
  NewPicture photo = prepared(path, std::fabs(m.a) + std::fabs(m.c), std::fabs(m.b) + std::fabs(m.d), orientation(m));
  pdf_obj* page_obj = mu_call([&](fz_context* ctx) noexcept { return pdf_lookup_page_obj(ctx, model.doc(), i); });
  // Must be a copy: chosen_ref returns a reference into a temporary list that is gone after this
  // statement.
  PictureRef ref = chosen_ref(picture_refs(model.doc(), page_obj), entry.xref);
  int drawn = 0;
  // Counted before the swap, while the page's entries still carry the old xref.
  for (const PageImage& p : page_images(model, i)) drawn += p.xref == entry.xref;
  bool elsewhere = used_elsewhere(model, i, ref);

  PdfModel::UndoMark mark = model.undo_mark();
  model.snapshot();
  try {
    int made = add_image(model.doc(), photo.bytes);
    // Has to precede set_ref, which doesn't look up inherited keys and would write into a shared
    // dictionary. A form is changed in place, which is what used_elsewhere reports.
    if (ref.holder == 0) own_page_resources(model.doc(), page_obj);
    ObjPtr form(ref.holder ? mu_call([&](fz_context* ctx) noexcept { return pdf_new_indirect(ctx, model.doc(), ref.holder, 0); })
                           : nullptr);
    set_ref(model.doc(), form ? form.get() : page_obj, {"Resources", "XObject", ref.name}, made);
  } catch (...) {
    model.roll_back(mark);
    throw;
  }
  return edit_result(bridge, i, message(drawn, elsewhere, photo.padded));
}

}  // namespace oz
