// The page operations of the model: each one undo step.
#include <string>

#include "document/model/model_step.h"
#include "document/mupdf/mu_pdf.h"
#include "document/model/page_copy.h"
#include "document/model/pdf_model.h"
#include "document/outline.h"
#include "base/errors.h"
#include "base/files.h"

namespace oz {

namespace {

pdf_obj* page_object(pdf_document* doc, int i) {
  return mu_call([&](fz_context* ctx) noexcept { return pdf_lookup_page_obj(ctx, doc, i); });
}

// Inherited keys are copied onto the page itself before it moves to another Pages node.
void flatten_inherited(fz_context* ctx, pdf_obj* page) {
  pdf_obj* keys[] = {PDF_NAME(Resources), PDF_NAME(MediaBox), PDF_NAME(CropBox), PDF_NAME(Rotate)};
  for (pdf_obj* key : keys) {
    pdf_obj* value = pdf_dict_get_inheritable(ctx, page, key);
    if (value && !pdf_dict_get(ctx, page, key)) pdf_dict_put(ctx, page, key, value);
  }
}

}  // namespace

void PdfModel::rotate(int i, int degrees) {
  one_step(*this, [&] {
    pdf_obj* page = page_object(doc_.get(), i);
    int now = PageFrame::of(page).rotation;
    int turned = ((now + degrees) % 360 + 360) % 360;
    mu_try([&](fz_context* ctx) noexcept { pdf_dict_put_int(ctx, page, PDF_NAME(Rotate), snap_rotation(turned)); });
  });
}

void PdfModel::delete_page(int i) {
  if (page_count() <= 1) throw ValueError("A PDF needs at least one page.");
  one_step(*this, [&] {
    mu_try([&](fz_context* ctx) noexcept { pdf_delete_page(ctx, doc_.get(), i); });
    // Contents entries must not keep pointing at the page: readers fail on the whole list.
    drop_targets_off_the_pages(doc_.get());
  });
}

void PdfModel::move_page(int i, int target) {
  int count = page_count();
  if (target == i || target < 0 || target >= count) return;
  one_step(*this, [&] {
    mu_try([&](fz_context* ctx) noexcept {
      pdf_obj* page = pdf_keep_obj(ctx, pdf_lookup_page_obj(ctx, doc_.get(), i));
      fz_try(ctx) {
        flatten_inherited(ctx, page);
        pdf_delete_page(ctx, doc_.get(), i);
        // After the removal, inserting at the target leaves the page at that index.
        pdf_insert_page(ctx, doc_.get(), target == count - 1 ? -1 : target, page);
      }
      fz_always(ctx) pdf_drop_obj(ctx, page);
      fz_catch(ctx) fz_rethrow(ctx);
    });
  });
}

void PdfModel::duplicate_page(int i) {
  one_step(*this, [&] {
    // Grafting needs a second document; the snapshot just taken is this one's copy.
    std::string copy = undo_stack_.back_state().whole();
    DocPtr twin = open_pdf_bytes_in_place(copy);
    GraftMapPtr map(mu_call([&](fz_context* ctx) noexcept { return pdf_new_graft_map(ctx, doc_.get()); }));
    copy_page(map.get(), doc_.get(), i + 1, twin.get(), i);
  });
}

void PdfModel::insert_pdf(int i, const std::filesystem::path& file) {
  DocPtr other = open_pdf_bytes(read_file(file));
  bool locked = mu_call([&](fz_context* ctx) noexcept { return pdf_needs_password(ctx, other.get()); }) != 0;
  if (locked)
    throw UserError(file.filename().string() + " is password-protected - open it and remove the password first.");
  int count = mu_call([&](fz_context* ctx) noexcept { return pdf_count_pages(ctx, other.get()); });
  one_step(*this, [&] {
    GraftMapPtr map(mu_call([&](fz_context* ctx) noexcept { return pdf_new_graft_map(ctx, doc_.get()); }));
    for (int p = 0; p < count; ++p) copy_page(map.get(), doc_.get(), i + 1 + p, other.get(), p);
  });
}

void PdfModel::insert_blank(int i) {
  ShownSize size = shown_size(i);
  one_step(*this, [&] { insert_blank_page(doc_.get(), i + 1, size.w, size.h); });
}

void PdfModel::crop(int i, Rect page_rect) {
  pdf_obj* page = page_object(doc_.get(), i);
  Rect user = PageFrame::of(page).rect_page_to_user(page_rect);
  fz_rect box{};
  mu_try([&](fz_context* ctx) noexcept {
    fz_rect media = pdf_to_rect(ctx, pdf_dict_get_inheritable(ctx, page, PDF_NAME(MediaBox)));
    if (fz_is_empty_rect(media)) media = fz_make_rect(0, 0, 612, 792);
    box = fz_intersect_rect(media, fz_make_rect(float(user.x0), float(user.y0), float(user.x1), float(user.y1)));
  });
  // An empty crop box would leave a page nothing can be drawn on.
  if (fz_is_empty_rect(box) || box.x1 - box.x0 < 1 || box.y1 - box.y0 < 1)
    throw ValueError("Drag across the part of the page to keep.");
  one_step(*this, [&] {
    pdf_obj* fresh = page_object(doc_.get(), i);
    mu_try([&](fz_context* ctx) noexcept { pdf_dict_put_rect(ctx, fresh, PDF_NAME(CropBox), box); });
  });
}

}  // namespace oz
